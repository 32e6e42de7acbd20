#!/usr/bin/env bats
# The virtual device: Debian 12 from Debian's packages, booted in QEMU with its
# serial console captured. The package of the build under test is installed
# once (a boot of its own, offline: the image holds what the package needs);
# each test then boots a copy-on-write disk of that installed system, and a
# reboot is a fresh QEMU start on the same disk.
# One test alone: bats -f 'NAME' tests/vm/vm.bats (the install boot always runs).

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

# A scenario boots the device up to four times, with the device's own
# power-off and restart delays in between.
BATS_TEST_TIMEOUT=900

setup_file() {
  local top=$BATS_TEST_DIRNAME/../..
  # Built once per recipe and kept under build/vm.
  IMAGE=$("$BATS_TEST_DIRNAME/image.sh")
  export IMAGE
  local build=${KESTRUM_BUILD:-$top/build/asan}
  mkdir -p "$BATS_FILE_TMPDIR/deb"
  KESTRUM_DEB_COMPRESSION=gzip KESTRUM_DEB_LEVEL=1 \
    bash "$top/packaging/build-deb.sh" "$build" "$BATS_FILE_TMPDIR/deb" >/dev/null

  INSTALLED=$BATS_FILE_TMPDIR/installed.qcow2
  export INSTALLED
  qemu-img create -q -f qcow2 -b "$IMAGE/disk.img" -F raw "$INSTALLED"
  local share=$BATS_FILE_TMPDIR/install
  mkdir -p "$share"
  cp "$BATS_FILE_TMPDIR"/deb/kestrum_*.deb "$share/kestrum.deb"
  scenario_files "$share"
  cat >"$share/scenario.sh" <<'EOF'
set -e
. /mnt/host/lib.sh
systemctl is-system-running --wait >/dev/null || true
# No network here: everything the package needs is on the disk already.
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /mnt/host/kestrum.deb
echo "enabled: $(systemctl is-enabled kestrum.service)"
echo "active: $(systemctl is-active kestrum.service)"
EOF
  "$BATS_TEST_DIRNAME/boot.sh" "$IMAGE" "$INSTALLED" "$share" 600 || true
}

# scenario_files SHARE -> what every scenario may use.
scenario_files() {
  cp "$BATS_TEST_DIRNAME/scenario-lib.sh" "$1/lib.sh"
}

setup() {
  share=$BATS_TEST_TMPDIR/share
  disk=$BATS_TEST_TMPDIR/disk.qcow2
  mkdir -p "$share"
  scenario_files "$share"
  qemu-img create -q -f qcow2 -b "$INSTALLED" -F qcow2 "$disk"
}

# boot SCENARIO [QEMU ARGS...] : boots the device once running the scenario
# (sh text; it runs as root once the probe starts) and waits for its power-off.
boot() {
  printf '%s\n' "$1" >"$share/scenario.sh"
  shift
  "$BATS_TEST_DIRNAME/boot.sh" "$IMAGE" "$disk" "$share" 300 "$@"
}

# result N [SHARE] -> what the scenario printed in boot N; fails when it did not end with 0.
result() {
  local dir=${2:-$share}
  [ -e "$dir/status-$1" ] || fail "boot $1 ran no scenario: $(tail -20 "$dir/console-$1.log")"
  cat "$dir/result-$1.log"
  [ "$(cat "$dir/status-$1")" = 0 ] || fail "scenario of boot $1 ended with $(cat "$dir/status-$1")"
}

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
        # usbguard as Debian installs it blocks what its empty rule file does
        # not allow: nothing behind the root hubs works until control is off.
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

@test "the on/off test powers the device off, counts each real boot, re-arms, and disarms when stopped" {
  # Armed with a minute's delay (the shortest is 30 s; an emulated processor
  # needs the rest to read the state before the power-off); the device then
  # powers itself off.
  boot '. /mnt/host/lib.sh
        set -e
        touch /mnt/host/stay-up
        suite_ready
        # On an emulated processor the answer may come after the hub stopped
        # waiting for it; what counts is the state the test reaches.
        kestrumctl tool power onoff_test run "{\"poweroff_delay_sec\":60}" >/dev/null || true
        armed() { [ "$(kestrumctl --json tool power onoff_test state | jq -r .state)" = running ]; }
        wait_until 120 armed
        kestrumctl --json tool power onoff_test state | jq -c "{state, boot_count}"
        systemctl is-enabled kestrum-onoff-test.service'
  run result 1
  assert_success
  assert_line '{"state":"running","boot_count":0}'
  assert_line enabled
  grep -q "reboot: Power down" "$share/console-1.log" || fail "boot 1 did not power off: $(tail -5 "$share/console-1.log")"

  # The power returns: the boot hook counts the boot and arms the next power-off.
  boot '. /mnt/host/lib.sh
        set -e
        suite_ready
        kestrumctl --json tool power onoff_test state | jq -c "{state, boot_count}"
        pid=$(kestrumctl --json tool power onoff_test state | jq .job_pid)
        # The countdown outlives the hook that started it.
        kill -0 "$pid" && echo "countdown running"
        systemctl is-active kestrum-onoff-test.service'
  run result 2
  assert_success
  assert_line '{"state":"running","boot_count":1}'
  assert_line "countdown running"
  assert_line active
  grep -q "reboot: Power down" "$share/console-2.log" || fail "boot 2 did not power off: $(tail -5 "$share/console-2.log")"

  # Stopping disarms: the hook is gone and the device stays on.
  boot '. /mnt/host/lib.sh
        set -e
        rm -f /mnt/host/stay-up
        suite_ready
        pid=$(kestrumctl --json tool power onoff_test state | jq .job_pid)
        kestrumctl tool power onoff_test stop >/dev/null || true
        stopped() { [ "$(kestrumctl --json tool power onoff_test state | jq -r .state)" = stopped ]; }
        wait_until 120 stopped
        kestrumctl --json tool power onoff_test state | jq -c "{state, result, boot_count}"
        kill -0 "$pid" 2>/dev/null || echo "countdown ended"
        systemctl is-enabled kestrum-onoff-test.service || true
        test -e /etc/systemd/system/kestrum-onoff-test.service || echo "hook removed"'
  run result 3
  assert_success
  assert_line '{"state":"stopped","result":"passed","boot_count":2}'
  assert_line "countdown ended"
  assert_line "hook removed"
}

@test "the write filter: on after its restart, what is written to / is gone after the next, off again" {
  # The device rebuilds its initrd for the filter; the next boots load that one.
  boot '. /mnt/host/lib.sh
        set -e
        suite_ready
        root=$(kestrumctl --json get lockdown unifiedwritefilter | jq -r ".unifiedwritefilter.diskprotection | keys[0]")
        echo "root disk: $root"
        filter() { kestrumctl --json get lockdown unifiedwritefilter | jq -c .unifiedwritefilter.diskwritefilter.state; }
        filter_on() { [ "$(filter)" = true ]; }
        # The initrd is rebuilt on the way: on an emulated processor that may
        # outlast the hub'"'"'s wait for the answer; the state tells.
        kestrumctl set lockdown unifiedwritefilter "{\"diskwritefilter\":{\"state\":true,\"settings\":{\"memory\":{\"state\":true,\"size\":256}}},\"diskprotection\":{\"$root\":true}}" || true
        wait_until 300 filter_on
        # The restart it schedules last says the rebuilt initrd is complete.
        wait_until 300 test -e /run/systemd/shutdown/scheduled
        echo "state: $(filter)"
        cp "/boot/initrd.img-$(uname -r)" /mnt/host/initrd.img
        # The script restarts the device itself, a minute after its answer.
        touch /mnt/host/stay-up'
  run result 1
  assert_success
  assert_line "state: true"
  grep -q "reboot: Restarting system" "$share/console-1.log" || fail "boot 1 did not restart: $(tail -5 "$share/console-1.log")"

  export KESTRUM_VM_INITRD=$share/initrd.img
  boot '. /mnt/host/lib.sh
        set -e
        rm -f /mnt/host/stay-up
        suite_ready
        echo "root: $(findmnt -no FSTYPE /)"
        echo "state: $(kestrumctl --json get lockdown unifiedwritefilter | jq -c .unifiedwritefilter.diskwritefilter.state)"
        echo written >/kestrum-vm-scratch
        cat /kestrum-vm-scratch'
  run result 2
  assert_success
  assert_line "root: overlay"
  assert_line "state: true"
  assert_line written

  # Off again: written below the overlay, where it outlasts this boot.
  boot '. /mnt/host/lib.sh
        set -e
        suite_ready
        test -e /kestrum-vm-scratch && echo "scratch kept" || echo "scratch gone"
        root=$(kestrumctl --json get lockdown unifiedwritefilter | jq -r ".unifiedwritefilter.diskprotection | keys[0]")
        kestrumctl set lockdown unifiedwritefilter "{\"diskwritefilter\":{\"state\":false},\"diskprotection\":{\"$root\":false}}"
        echo "state: $(kestrumctl --json get lockdown unifiedwritefilter | jq -c .unifiedwritefilter.diskwritefilter.state)"
        grep "^overlayroot=" /media/root-ro/etc/overlayroot.local.conf
        # The restart it scheduled is not needed to read the state.
        shutdown -c'
  run result 3
  assert_success
  assert_line "scratch gone"
  assert_line "state: false"
  assert_line 'overlayroot=""'
}
