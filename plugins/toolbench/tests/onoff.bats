#!/usr/bin/env bats
# On/off power-cycle test with stand-ins for rtcwake and systemctl and a
# simulated system root; boots are simulated by running the boot hook.

load helper

setup() {
  gateway_setup
  export KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/sysroot
  mkdir -p "$KESTRUM_SYSROOT/sys/class/rtc/rtc0"
  echo 0 >"$KESTRUM_SYSROOT/sys/class/rtc/rtc0/wakealarm"
  mkdir -p "$KESTRUM_SYSROOT/sys/class/rtc/rtc0/device/power"
  echo enabled >"$KESTRUM_SYSROOT/sys/class/rtc/rtc0/device/power/wakeup"
  # An alarm that goes off at once, as the kernel shows it: wakealarm empties.
  stub rtcwake ": >'$KESTRUM_SYSROOT/sys/class/rtc/rtc0/wakealarm'"
  stub systemctl
  HOOKS=$SCRIPTS/power/onoff_test
  UNIT=$KESTRUM_SYSROOT/etc/systemd/system/kestrum-onoff-test.service
}

teardown() {
  local pid
  pid=$(jq -r '.job_pid // empty' "$KESTRUM_TOOLBENCH_VAR/state/onoff_test.json" 2>/dev/null)
  [ -z "$pid" ] || kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
}

@test "arming installs the boot unit, each boot counts and re-arms, stop disarms" {
  gw power/onoff_test run '{"poweroff_delay_sec":30}'
  assert_equal "$(field status)" 202
  assert_equal "$(field state)" running
  assert_equal "$(field poweroff_delay_sec)" 30
  assert_equal "$(field boot_count)" 0
  local first_job
  first_job=$(field job_pid)
  kill -0 "$first_job"
  assert_file_contains "$UNIT" "^ExecStart=$HOOKS/boot.sh$"
  assert_file_contains "$BATS_TEST_TMPDIR/calls" "^systemctl enable kestrum-onoff-test.service$"

  gw power/onoff_test reset_boot_count
  assert_equal "$(field status)" 409

  kill "$first_job" # the power went off
  run "$HOOKS/boot.sh"
  assert_success
  gw power/onoff_test state
  assert_equal "$(field boot_count)" 1
  assert_equal "$(field state)" running
  assert_not_equal "$(field job_pid)" "$first_job"
  kill -0 "$(field job_pid)"
  run "$HOOKS/boot.sh"
  gw power/onoff_test state
  assert_equal "$(field boot_count)" 2

  gw power/onoff_test stop
  assert_equal "$(field state)" stopped
  assert_equal "$(field result)" passed
  assert_not_exist "$UNIT"
  assert_file_contains "$BATS_TEST_TMPDIR/calls" "^systemctl disable kestrum-onoff-test.service$"
  run sh -c "zstd -dc '$(field log_archive)' | tar -xOf - --wildcards '*/current.log'"
  assert_line --partial "boot 2 counted"

  gw power/onoff_test reset_boot_count
  assert_equal "$(field status)" 200
  assert_equal "$(field boot_count)" 0
}

@test "the first power-off waits for a wake check: a clock that may not wake, or an alarm that does not go off, refuses the run" {
  power=$KESTRUM_SYSROOT/sys/class/rtc/rtc0/device/power/wakeup
  # the clock's wakeup setting | what the alarm does | the reason given
  while IFS='|' read -r wakeup alarm why; do
    if [ "$wakeup" = absent ]; then rm -f "$power"; else echo "$wakeup" >"$power"; fi
    echo 1700000000 >"$KESTRUM_SYSROOT/sys/class/rtc/rtc0/wakealarm"
    stub rtcwake "$alarm"
    : >"$BATS_TEST_TMPDIR/calls"
    gw power/onoff_test run '{"poweroff_delay_sec":30}'
    assert_equal "$(field status)" 500
    [[ $(field message) == *"$why"* ]] || fail "reason [$(field message)] lacks [$why]"
    assert_not_exist "$UNIT"
    refute grep -q 'poweroff\|enable' "$BATS_TEST_TMPDIR/calls"
  done <<'CASES'
absent|exit 0|the firmware cannot start this device from its real-time clock
disabled|exit 0|rtc0 may not wake the system: disabled
enabled|exit 0|test alarm did not go off
enabled|exit 1|rtcwake could not set a test alarm
CASES
}

@test "after each boot the power-off waits at least two minutes, and the console is told until when" {
  gw power/onoff_test run '{"poweroff_delay_sec":30}'
  [[ $(field message) == "armed: powering off at "*"; after each boot at least 120 s to stop the test" ]] ||
    fail "message: $(field message)"
  kill "$(field job_pid)"
  before=$(date -u +%s)
  run "$HOOKS/boot.sh"
  gw power/onoff_test state
  [[ $(field message) == "boot 1 counted; powering off at "*": stop the test before then to keep the device on" ]] ||
    fail "message: $(field message)"
  at=$(date -u -d "$(field poweroff_at)" +%s)
  [ $((at - before)) -ge 120 ] && [ $((at - before)) -le 125 ] || fail "power-off at $(field poweroff_at), boot at $before"
}

@test "the countdown sets the wake alarm and powers off only while armed" {
  gw power/onoff_test run '{"poweroff_delay_sec":30}'
  run "$HOOKS/cycle.sh" 0
  assert_file_contains "$BATS_TEST_TMPDIR/calls" "^rtcwake -m no -s 60$"
  assert_file_contains "$BATS_TEST_TMPDIR/calls" "^systemctl poweroff$"

  gw power/onoff_test stop
  : >"$BATS_TEST_TMPDIR/calls"
  run "$HOOKS/cycle.sh" 0
  assert_equal "$(cat "$BATS_TEST_TMPDIR/calls")" ""
}

@test "a failing wake alarm leaves the device on and the test bypassed" {
  gw power/onoff_test run '{"poweroff_delay_sec":45}'
  stub rtcwake "exit 1"
  run "$HOOKS/cycle.sh" 0
  refute grep -q '^systemctl poweroff' "$BATS_TEST_TMPDIR/calls"
  gw power/onoff_test state
  assert_equal "$(field state)" bypassed
  assert_output --partial "rtcwake"
}

@test "a boot that finds the test armed but cannot re-arm marks it bypassed with the reason" {
  gw power/onoff_test run '{"poweroff_delay_sec":30}'
  kill "$(field job_pid)"
  rm "$KESTRUM_SYSROOT/sys/class/rtc/rtc0/wakealarm"
  run "$HOOKS/boot.sh"
  gw power/onoff_test state
  assert_equal "$(field state)" bypassed
  assert_equal "$(field boot_count)" 1
  assert_output --partial "wake-up alarm"
  gw power/onoff_test stop
  assert_equal "$(field state)" stopped
  assert_equal "$(field result)" failed
}

@test "on/off test refusals" {
  local body
  for body in '{"poweroff_delay_sec":29}' '{"poweroff_delay_sec":"x"}' '{}' '{"poweroff_delay_sec":-30}'; do
    gw power/onoff_test run "$body"
    assert_equal "$(field status)" 400
    assert_equal "$(field state)" idle
  done
  gw power/onoff_test stop
  assert_equal "$(field status)" 409
  rm "$KESTRUM_SYSROOT/sys/class/rtc/rtc0/wakealarm"
  gw power/onoff_test run '{"poweroff_delay_sec":30}'
  assert_equal "$(field status)" 500
  assert_output --partial "wake-up alarm"
  assert_not_exist "$UNIT"
}

@test "armed on the simulator, the countdown sets the simulated clock's alarm, never the host's" {
  # The simulator's stand-ins (and tripwires) instead of this file's stubs.
  eval "$("$BATS_TEST_DIRNAME/../../../sim/env.sh" ubuntu-x86_64 "$BATS_TEST_TMPDIR/sim")"
  export KESTRUM_SYSROOT PATH
  gw power/onoff_test run '{"poweroff_delay_sec":30}'
  assert_equal "$(field status)" 202
  local before
  before=$(date +%s)
  run "$HOOKS/cycle.sh" 0
  [ "$(cat "$KESTRUM_SYSROOT/sys/class/rtc/rtc0/wakealarm")" -ge $((before + 60)) ]
  grep -qx "systemctl poweroff" "$KESTRUM_SYSROOT/var/lib/kestrum-sim/actions.log"
  assert_not_exist "$KESTRUM_SYSROOT/var/lib/kestrum-sim/tripwire.log"
  gw power/onoff_test stop
}
