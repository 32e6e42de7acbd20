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
  refute_line allow
  as_root currentdevices_OFF.sh
  run "$SCRIPTS/get_devices_state.sh"
  assert_output false
  run rules
  assert_output allow
}

@test "allow-list: each class script sets its class, blocks come before allows" {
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
  assert_output $'block with-interface one-of { e0:*:* 01:*:* 0e:*:* 06:*:* 09:*:* 07:*:* 08:*:* }\nallow with-interface one-of { 03:*:01 03:*:02 }'
  [ "$(stat -c %a "$RULES")" = 600 ]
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
