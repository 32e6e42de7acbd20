#!/usr/bin/env bats
# make run's front script on a copy of the staged suite: Ctrl-C ends
# everything the run started, the detached Toolbench jobs included.

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

setup() {
  local stage=${KESTRUM_STAGE:-$BATS_TEST_DIRNAME/../build/asan/stage}
  [ -x "$stage/kestrumdeamon" ] || fail "no staged suite under $stage"
  # A copy: the run replaces the stage's token and port files and writes its
  # logs and Toolbench state there.
  copy=$BATS_TEST_TMPDIR/stage
  cp -a "$stage" "$copy"
  rm -rf "$copy/log" "$copy/var"
  out=$BATS_TEST_TMPDIR/run.out
  # Its own session, as a terminal gives a foreground job its own group.
  env -u DISPLAY -u WAYLAND_DISPLAY setsid "$BATS_TEST_DIRNAME/run.sh" "$copy" ubuntu-x86_64 \
    "$BATS_TEST_TMPDIR/device" >"$out" 2>&1 3>&- &
  run_pid=$!
}

teardown() {
  if kill -0 "$run_pid" 2>/dev/null; then
    kill -INT -- "-$run_pid" 2>/dev/null
    wait "$run_pid" 2>/dev/null
  fi
  return 0
}

# left_behind -> the processes that run a program of the copy or carry this
# run's environment (the launcher's tag passes to everything it starts).
left_behind() {
  {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$copy/*" 2>/dev/null
    grep -lsxz "KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/device/sysroot" /proc/[0-9]*/environ
  } | cut -d/ -f3 | sort -un | grep -vx "$run_pid"
  return 0
}

# api METHOD PATH [BODY] -> the hub's answer to a request with the token.
api() {
  curl -s -X "$1" -H "X-Kestrum-Token: $token" -H 'Content-Type: application/json' \
    ${3:+-d "$3"} "http://127.0.0.1:$port/api/v1/$2"
}

@test "Ctrl-C ends the suite and the Toolbench job it started" {
  local _ line job=0 file=$copy/var/toolbench/state/memory_stress.json
  for _ in $(seq 600); do
    line=$(grep -m1 -o 'http://127.0.0.1:[0-9]*/#token=[0-9a-zA-Z]*' "$out") && break
    kill -0 "$run_pid" 2>/dev/null || fail "make run ended: $(cat "$out")"
    sleep 0.1
  done
  [ -n "$line" ] || fail "no UI address printed: $(cat "$out")"
  port=$(sed -E 's|.*:([0-9]+)/.*|\1|' <<<"$line")
  token=${line#*#token=}

  for _ in $(seq 600); do
    api GET plugins/list | grep -q '"toolbench"' && break
    sleep 0.1
  done
  api POST toolbench/stress/memory_stress/run '{"size":"8M","loops":0}' | jq -e '.result.state == "running"' ||
    fail "the stress run did not start: $(api GET toolbench/stress/memory_stress/state)"
  # The job leads a session of its own, out of the launcher's process groups.
  for _ in $(seq 600); do
    job=$(jq -r '.job_pid // 0' "$file" 2>/dev/null || echo 0)
    [ "$job" -gt 0 ] && break
    sleep 0.1
  done
  [ "$job" -gt 0 ] || fail "no job recorded: $(cat "$file")"
  assert_equal "$(ps -o sid= -p "$job" | tr -d ' ')" "$job"
  run left_behind
  assert_line "$job"

  kill -INT -- "-$run_pid"
  for _ in $(seq 900); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$run_pid" 2>/dev/null || fail "make run did not end after Ctrl-C"
  wait "$run_pid" || fail "make run ended with status $?: $(tail -5 "$out")"
  run left_behind
  assert_output ""
  # The job recorded its own end: a stop, with its log archived.
  assert_equal "$(jq -r .state "$file")" stopped
  assert [ -s "$(jq -r .log_archive "$file")" ]
}
