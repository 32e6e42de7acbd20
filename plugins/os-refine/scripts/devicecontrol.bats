#!/usr/bin/env bats
# USB device control: the levels, the per-class allow-list and the touch rule,
# read back through the getters and checked in the usbguard rule file.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
  sim_setup ubuntu-x86_64
  RULES=$ROOT/etc/usbguard/rules.conf
  CLASSES=(Keyboard Mouse Wireless_Keyboard_Mouse Audio Camera USB_Hub Printer USB_storage)
}

rules() { grep -v '^#' "$RULES"; }

# seen -> "target name" of each device usbguard lets through now, one a line.
seen() { usbguard list-devices | sed -E 's/^[0-9]+: ([a-z]+) .* name "([^"]*)".*/\1 \2/'; }

@test "seeded device is unrestricted, every class allowed, touch allowed, usbguard running" {
  for script in get_devices_state.sh get_whitelist_state.sh; do
    run "$SCRIPTS/$script"
    assert_output false
  done
  for class in "${CLASSES[@]}"; do
    run as_root "get_whitelist_$class.sh"
    assert_output true
  done
  run as_root get_touch_state.sh
  assert_output true
  run as_root usbguard_status.sh
  assert_output true
}

@test "current devices: only the attached devices stay allowed, until lifted" {
  as_root currentdevices_ON.sh
  run "$SCRIPTS/get_devices_state.sh"
  assert_output true
  run rules
  assert_line --index 0 --partial 'allow id 1d6b:0002'
  assert_line --partial 'allow id 0781:5581'
  # What matches no rule of ours is blocked, whatever the installation's rules below say.
  assert_equal "${lines[-2]}" block
  assert_equal "${lines[-1]}" allow
  as_root currentdevices_OFF.sh
  run "$SCRIPTS/get_devices_state.sh"
  assert_output false
  run rules
  assert_output $'allow\nallow'
}

@test "allow-list: each class script sets its class, blocks come before allows, usbguard takes the rules" {
  chmod 0600 "$RULES"
  for class in "${CLASSES[@]}"; do
    case $class in Keyboard | Mouse) as_root "whitelist_$class.sh" allow ;; *) as_root "whitelist_$class.sh" block ;; esac
  done
  run as_root get_whitelist_state.sh
  assert_output true
  for class in "${CLASSES[@]}"; do
    want=false
    case $class in Keyboard | Mouse) want=true ;; esac
    run as_root "get_whitelist_$class.sh"
    assert_output "$want"
  done
  run rules
  assert_line --index 7 'block with-interface one-of { e0:01:01 01:*:* 0e:*:* 06:*:* 09:*:* 07:*:* 08:*:* }'
  assert_line --index 8 'allow with-interface one-of { 03:01:01 03:01:02 }'
  assert_line --index 9 block
  [ "$(stat -c %a "$RULES")" = 600 ]
  as_root usbguard_restart.sh
  run as_root usbguard_status.sh
  assert_output true
  # The controllers follow the rules as well; the rest of usbguard's settings stay.
  run cat "$ROOT/etc/usbguard/usbguard-daemon.conf"
  assert_output 'RuleFile=/etc/usbguard/rules.conf
ImplicitPolicyTarget=block
PresentDevicePolicy=apply-policy
PresentControllerPolicy=apply-policy
InsertedDevicePolicy=apply-policy'
}

@test "allow-list: attached input, built-in devices and the hubs on their way stay usable through every choice" {
  # Always kept: the root hub, the receiver, the touch screen (HID without the
  # boot protocol), the built-in hub and Bluetooth adapter, and the keyboard
  # without the boot protocol behind a plugged-in hub, with that hub.
  # class mask (bit 0 Keyboard .. bit 7 USB_storage) | the stick | the empty plugged-in hub
  while IFS='|' read -r mask stick hub; do
    for i in "${!CLASSES[@]}"; do
      verb=block
      [ $(((mask >> i) & 1)) = 1 ] && verb=allow
      as_root "whitelist_${CLASSES[$i]}.sh" "$verb"
    done
    as_root usbguard_restart.sh 2>/dev/null
    run seen
    assert_output "allow xHCI Host Controller
allow USB Receiver
allow eGalaxTouch EXC3000
$stick Ultra
allow USB2.0 Hub
allow USB2.0 Hub
allow Compact Keyboard
allow AX201 Bluetooth
$hub USB 2.0 Hub"
  done <<'CASES'
0|block|block
3|block|block
32|block|allow
128|allow|block
255|allow|allow
CASES
  as_root currentdevices_ON.sh && as_root usbguard_restart.sh
  run seen
  refute_output --partial block
}

@test "the kept devices follow usbguard's hashes where it names no port, as for devices with a serial number" {
  cat >"$ROOT/var/lib/kestrum-sim/usb-devices" <<'DEVICES'
id 1d6b:0002 serial "0000:00:04.0" name "xHCI Host Controller" hash "R1" parent-hash "P0" with-interface 09:00:00 with-connect-type ""
id 0409:55aa serial "314159-0000:00:04.0-1" name "QEMU USB Hub" hash "H1" parent-hash "R1" with-interface 09:00:00 with-connect-type "hotplug"
id 0627:0001 serial "42" name "QEMU USB Keyboard" hash "K1" parent-hash "H1" with-interface 03:01:01 with-connect-type "unknown"
id 0781:5581 serial "4C53" name "Ultra" hash "S1" parent-hash "R1" with-interface 08:06:50 with-connect-type "hotplug"
id 05e3:0610 serial "" name "Lone Hub" hash "H2" parent-hash "R1" via-port "1-3" with-interface 09:00:00 with-connect-type "hotplug"
DEVICES
  run bash -c 'source "$1/kestrum-common.sh"; source "$1/kestrum-usb.sh"; ks_usb_keep_rules' _ "$SCRIPTS"
  assert_success
  run sed -E 's/.* name "([^"]*)".*/\1/' <<<"$output"
  assert_output $'xHCI Host Controller\nQEMU USB Hub\nQEMU USB Keyboard'
}

@test "the installation's own rules stay below ours, and an earlier whole-file version is taken over" {
  printf '# site policy\nallow id 1234:5678\n' >"$RULES"
  as_root whitelist_Audio.sh block
  as_root currentdevices_ON.sh
  as_root currentdevices_OFF.sh
  run sed -n '/^# END Kestrum/,$p' "$RULES"
  assert_output $'# END Kestrum device control\n# site policy\nallow id 1234:5678'
  run grep -c '^# BEGIN Kestrum' "$RULES"
  assert_output 1
  printf '# Written by Kestrum device control; changes here are replaced.\nallow\n' >"$RULES"
  as_root currentdevices_OFF.sh
  run rules
  assert_output allow
}

@test "allow-list: every combination of classes gives rules usbguard starts with" {
  for mask in 0 170 255; do
    for i in "${!CLASSES[@]}"; do
      verb=block
      [ $(((mask >> i) & 1)) = 1 ] && verb=allow
      as_root "whitelist_${CLASSES[$i]}.sh" "$verb"
    done
    as_root usbguard_restart.sh 2>/dev/null
    run as_root usbguard_status.sh
    assert_output true
  done
}

@test "allow-list: blocking keyboards and mice without an allowed touch screen keeps them allowed" {
  for class in "${CLASSES[@]}"; do as_root "whitelist_$class.sh" block; done
  run --separate-stderr as_root usbguard_restart.sh
  assert_success
  assert_equal "$stderr" "usbguard_restart.sh: refusing to block every input device: keyboards and mice stay allowed"
  for class in Keyboard Mouse; do
    run as_root "get_whitelist_$class.sh"
    assert_output true
  done
  run rules
  assert_line 'allow with-interface one-of { 03:01:01 03:01:02 }'
  # With the touch screen allowed, blocking both is the operator's choice.
  as_root touch_ID.sh >/dev/null
  as_root add_touch_rules.sh allow >/dev/null
  for class in Keyboard Mouse; do as_root "whitelist_$class.sh" block; done
  run --separate-stderr as_root usbguard_restart.sh
  assert_equal "$stderr" ""
  run as_root get_whitelist_Keyboard.sh
  assert_output false
}

@test "touch rule: found by touch_ID, kept first across level changes, cleaned when blocking" {
  run as_root touch_ID.sh
  assert_output 0eef:c000
  run as_root add_touch_rules.sh block
  assert_output true
  run as_root get_touch_state.sh
  assert_output false
  as_root currentdevices_ON.sh
  run rules
  assert_line --index 0 'block id 0eef:c000'
  as_root clean_block_rule.sh
  run as_root get_touch_state.sh
  assert_output true
  run rules
  refute_line --partial 'block id'
  run as_root add_touch_rules.sh allow
  assert_output true
  run rules
  assert_line --index 0 'allow id 0eef:c000'
}

@test "touch rule fails without a touch screen" {
  sim_setup jetson-aarch64
  run as_root touch_ID.sh
  assert_failure
  run --separate-stderr as_root add_touch_rules.sh allow
  assert_output false
}

@test "usbguard restart and status follow the service" {
  as_root usbguard_restart.sh
  run actions
  assert_line 'systemctl restart usbguard.service'
  mkdir -p "$ROOT/var/lib/kestrum-sim/broken"
  touch "$ROOT/var/lib/kestrum-sim/broken/usbguard.service"
  run as_root usbguard_restart.sh
  assert_failure
  run as_root usbguard_status.sh
  assert_output false
}

# A device without usbguard: our package only recommends it.
without_usbguard() {
  sudo apt-get purge -y usbguard >/dev/null
  rm -rf "$ROOT/etc/usbguard"
}

@test "first use installs usbguard with our rules in place, so installing alone blocks nothing" {
  local first
  for first in currentdevices_OFF.sh "add_touch_rules.sh block" currentdevices_ON.sh; do
    sim_setup ubuntu-x86_64
    without_usbguard
    [ "$first" = "add_touch_rules.sh block" ] && as_root touch_ID.sh >/dev/null
    # shellcheck disable=SC2086
    as_root $first >/dev/null
    run dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f='${Status}' usbguard
    assert_output 'install ok installed'
    run actions
    refute_line --partial 'usbguard postinst: generated'
    run as_root usbguard_status.sh
    assert_output true
    run rules
    case $first in
      currentdevices_OFF.sh) assert_output allow ;;
      add_touch_rules.sh*) assert_output "$(printf 'block id 0eef:c000\nallow')" ;;
      currentdevices_ON.sh) assert_line --partial 'allow id 0781:5581' && refute_line allow ;;
    esac
  done
}

@test "usbguard installed before the suite's first use: the state reads what its daemon enforces" {
  without_usbguard
  sudo apt-get install -y usbguard >/dev/null
  # Its package's policy of the devices present, enforced from now on.
  run rules
  assert_line --partial 'allow id 0781:5581'
  run "$SCRIPTS/get_devices_state.sh"
  assert_output true
  sudo systemctl stop usbguard.service
  run "$SCRIPTS/get_devices_state.sh"
  assert_output false
  sudo systemctl start usbguard.service
  # Switched off by the suite, it enforces nothing.
  as_root currentdevices_OFF.sh
  as_root usbguard_restart.sh
  run "$SCRIPTS/get_devices_state.sh"
  assert_output false
  # A rule file of an operator that allows every device first blocks nothing.
  printf '# mine\nallow\nblock id 0781:5581\n' >"$RULES"
  run "$SCRIPTS/get_devices_state.sh"
  assert_output false
}

@test "allow-list on a Device-Tree board: an on-board hub of unknown connect type stays allowed, one behind it does not" {
  sim_setup nxp-aarch64
  RULES=$ROOT/etc/usbguard/rules.conf
  cat >>"$ROOT/var/lib/kestrum-sim/usb-devices" <<'DEVICES'
id 0424:2514 serial "" name "USB2514B Hub" via-port "1-3" with-interface 09:00:00 with-connect-type "unknown"
id 1a40:0101 serial "" name "USB 2.0 Hub" via-port "1-3.4" with-interface 09:00:00 with-connect-type "unknown"
DEVICES
  as_root whitelist_USB_Hub.sh block
  run rules
  assert_line --regexp '^allow id 0424:2514 .*via-port "1-3" with-interface 09:00:00 with-connect-type "unknown"$'
  refute_line --partial 1a40:0101
}
