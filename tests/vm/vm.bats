#!/usr/bin/env bats
# The virtual device: Debian 12 from Debian's packages, booted in QEMU with its
# serial console captured. The package of the build under test is installed
# once (a boot of its own, offline: the image holds what the package needs);
# each test then boots a copy-on-write disk of that installed system.
# The scenarios across power cycles and restarts are in power-cycles.bats,
# the longer single boots in long.bats (both `make test-device`).
# One test alone: KESTRUM_BUILD=build/asan bats -f 'NAME' tests/vm/vm.bats
# (the install boot always runs).

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load device

# One boot holds several checks, each waiting on an emulated processor.
BATS_TEST_TIMEOUT=900

@test "the package installs offline; the service is enabled and active" {
  run result 1 "$BATS_FILE_TMPDIR/install"
  assert_success
  assert_line "enabled: enabled"
  assert_line "active: active"
  assert_line --partial "Setting up kestrum"
}

@test "the service: ready through its notification, all four plugins, killed children restarted; real usbguard blocks a USB stick by class" {
  local stick=$BATS_TEST_TMPDIR/stick.img
  truncate -s 32M "$stick"
  mkfs.ext4 -q -L STICK "$stick"
  boot '. /mnt/host/lib.sh
        set -e
        suite_ready
        systemctl show -p Type,ActiveState,SubState,NRestarts kestrum.service
        kestrumctl status
        echo "plugins: $(plugins)"

        # Device control: an allow list without storage, then with it.
        body() {
          printf "{\"currentdevices\":{\"state\":true},\"whitelist\":{\"state\":true,\"list\":"
          printf "{\"Keyboard\":true,\"Mouse\":true,\"Wireless_Keyboard_Mouse\":true,\"Audio\":true,"
          printf "\"Camera\":true,\"USB_Hub\":true,\"Printer\":true,\"USB_storage\":%s}}}" "$1"
        }
        devices() { usbguard list-devices | sed -E "s/^[0-9]+: ([a-z]+) id [0-9a-f:]+ .* name \"([^\"]*)\".*/\1 \2/" | tr "\n" ","; }
        control() { kestrumctl --json get osrefinement devicecontrol |
          jq -c ".devicecontrol | [.currentdevices.state, .whitelist.state, .whitelist.list.USB_storage, .whitelist.list.Keyboard]"; }
        stick() { ls /sys/block | grep -q "^sd"; }
        no_stick() { ! stick; }
        # usbguard is only suggested: after the installation the stick works
        # and device control reads off. Its first use installs usbguard (from
        # the cache of apt here) with our rules in place: the stick stays usable.
        if dpkg-query -W -f="\${Status}" usbguard 2>/dev/null | grep -q " installed\$"; then
          echo "usbguard: installed"
        else
          echo "usbguard: none"
        fi
        wait_until 60 stick
        echo "before: $(control)"
        kestrumctl set osrefinement devicecontrol "{\"currentdevices\":{\"state\":false},\"whitelist\":{\"state\":false}}"
        wait_until 60 stick
        echo "off: $(devices)"
        kestrumctl set osrefinement devicecontrol "$(body false)"
        wait_until 60 no_stick
        echo "blocked: $(devices)"
        echo "state: $(control)"
        kestrumctl set osrefinement devicecontrol "$(body true)"
        wait_until 60 stick
        echo "allowed: $(devices)"
        echo "state: $(control)"

        # A killed plugin client or hub is started again by the launcher.
        for program in agent kestrum-hub; do
          old=$(pid_of $program)
          kill -9 "$old"
          wait_until 60 replaced $program "$old"
          wait_until 120 all_plugins
          echo "$program: restarted"
        done
        # A killed launcher fails the service, which systemd starts again.
        kill -9 "$(systemctl show -p MainPID --value kestrum.service)"
        wait_until 60 sh -c "[ \$(systemctl show -p NRestarts --value kestrum.service) = 1 ]"
        wait_until 60 systemctl is-active kestrum.service
        wait_until 180 all_plugins
        echo "launcher: restarted by systemd, $(systemctl is-active kestrum.service)"' \
    -device qemu-xhci,id=xhci -device usb-kbd,bus=xhci.0 \
    -drive "if=none,id=stick,format=raw,file=$stick" -device usb-storage,bus=xhci.0,drive=stick
  run result 1
  assert_success
  assert_line "Type=notify"
  assert_line "ActiveState=active"
  assert_line "NRestarts=0"
  assert_line --regexp '^hub +running on '
  assert_line --regexp '^plugin osrefinement +[0-9.]+$'
  assert_line 'plugins: ["general","lockdown","osrefinement","toolbench"]'
  assert_line "usbguard: none"
  assert_line 'before: [false,false,true,true]'
  assert_line --regexp '^off: .*allow QEMU USB HARDDRIVE'
  assert_line --regexp '^blocked: .*block QEMU USB HARDDRIVE'
  assert_line --regexp '^blocked: .*allow QEMU USB Keyboard'
  assert_line 'state: [true,true,false,true]'
  assert_line --regexp '^allowed: .*allow QEMU USB HARDDRIVE'
  assert_line --regexp '^allowed: .*allow QEMU USB Keyboard'
  assert_line 'state: [true,true,true,true]'
  assert_line "agent: restarted"
  assert_line "kestrum-hub: restarted"
  assert_line "launcher: restarted by systemd, active"
}
