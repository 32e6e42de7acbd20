#!/usr/bin/env bats
# The virtual device across power cycles and restarts: each scenario boots the
# installed system several times, with the device's own power-off and restart
# delays in between (a power cycle or restart is a fresh QEMU start on the same
# disk). About 10 minutes, so `make test-device` runs them, not `make test`.
# One test alone: KESTRUM_BUILD=build/asan bats -f 'NAME' tests/vm/power-cycles.bats

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load device

BATS_TEST_TIMEOUT=900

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
