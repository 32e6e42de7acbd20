#!/usr/bin/env bats
# The simulator's real-time pieces: cyclictest measures for real on a shortened
# minute; stress-ng's load is only simulated while a minute is short; package
# set-up can be slowed down so an installation's progress can be watched.

setup() {
  load testing
  sim_setup ubuntu-x86_64
  export KESTRUM_SIM_MINUTE_S=1
}

@test "cyclictest measures a shortened minute and writes a histogram the parsing script reads" {
  run sudo cyclictest -p 99 -a 0 -i 1000 -D 1m -q -h 1000 --histfile="$ROOT/var/hist_std"
  assert_success
  run grep -m1 '^# Total:' "$ROOT/var/hist_std"
  assert_success
  total=$((10#$(awk '{print $3}' <<<"$output")))
  # One simulated minute of 1 ms cycles is a second here: far fewer than 60000 samples.
  [ "$total" -gt 0 ] && [ "$total" -lt 5000 ]
  run "$SCRIPTS/rt_parsing.sh" "$ROOT/var/hist_std"
  assert_success
  run jq -r '.total, (.histogram.points | length > 0)' <<<"$output"
  assert_output "$total"$'\ntrue'
}

@test "cyclictest refuses what the device refuses" {
  run sudo -u kestrel cyclictest -p 99 -D 1 -q
  assert_failure
  assert_output --partial "Unable to change scheduling policy"
  run sudo cyclictest -D 1 -q --histfile=/tmp/elsewhere
  assert_failure
  assert_output --partial "outside the simulated sysroot"
  run sudo cyclictest -D 1x -q
  assert_failure
  assert_output --partial "invalid duration"
}

@test "stress-ng checks the command with the real parser and only simulates the load of a short minute" {
  run stress-ng --cpu 1 --timeout 60 --vm 4 --vm-bytes 4X
  assert_failure
  run stress-ng --cpu 1 --timeout 60 --no-such-option
  assert_failure
  run stress-ng --cpu 1 --timeout 30 --io 4 --vm 4 --vm-bytes 4G --fork 4 --timer 32 --timer-freq 1000000
  assert_success
  run actions
  assert_line "stress-ng load for 30s"
  run stress-ng --cpu 1 --vm 1
  assert_failure
  assert_output --partial "needs a --timeout"
}

@test "a shortened stress-ng takes the time suffixes the real one takes" {
  # Toolbench's stress runs pass "--timeout 5s".
  for arg in "--timeout 5s:5" "--timeout 2m:120" "--timeout=1m:60"; do
    run stress-ng --cpu 1 ${arg%:*}
    assert_success
    run actions
    assert_line "stress-ng load for ${arg##*:}s"
  done
  run stress-ng --cpu 1 --timeout 5x
  assert_failure
}

@test "without a shortened minute stress-ng is the real one" {
  unset KESTRUM_SIM_MINUTE_S
  run stress-ng --cpu 1 --timeout 1 --metrics-brief
  assert_success
  assert_output --partial "successful run completed"
  run actions
  refute_output --partial "stress-ng load"
}

@test "a slowed package set-up lets the real-time installation be watched in progress" {
  export KESTRUM_SIM_PACKAGE_S=0.3
  sudo "$SCRIPTS/rt_install.sh" 2>/dev/null &
  # Its own pid: a bare `wait` would also wait for bats' time-limit watchdog.
  local installer=$!
  seen=''
  for _ in $(seq 100); do
    total=$(cat "$ROOT/var/lib/kestrum/rt/num_rt_pkgs" 2>/dev/null || true)
    now=$(cat "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs" 2>/dev/null || true)
    if [ -n "$total" ] && [ -n "$now" ]; then
      [ "$now" -lt "$total" ] && seen="$now/$total"
      [ "$now" = "$total" ] && break
    fi
    sleep 0.1
  done
  wait "$installer"
  [ -n "$seen" ]
  assert_equal "$(cat "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs")" "$(cat "$ROOT/var/lib/kestrum/rt/num_rt_pkgs")"
  run grep -c '^Package: linux-.*realtime' "$ROOT/var/lib/dpkg/status"
  assert_output 7
}
