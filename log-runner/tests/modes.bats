#!/usr/bin/env bats
# The runner's modes, command line and exit statuses, on real processes.

load helper

setup() {
  runner_setup
}

@test "a single run keeps the command's output in an archived run and passes its status on" {
  run --separate-stderr "$RUNNER" --single --log-root "$ROOT" --tool-name t -- sh -c 'echo hi; exit 3'
  assert_failure 3
  assert_output "$ROOT/t/history/000001-t.tar.zst"
  assert_equal "$(cat "$ROOT/.sequence")" "2"
  run sh -c "zstd -dc '$ROOT/t/history/000001-t.tar.zst' | tar -xOf - R000001/current.log"
  assert_output "hi"
  assert_equal "$(ls -A "$ROOT/t/current")" ""
}

@test "bad command lines and invalid requests print the usage and end with 2, creating nothing" {
  local -a cases=(
    ""
    "--log-root R --tool-name t"
    "--single --single-start --log-root R --tool-name t -- true"
    "--single --log-root R --tool-name t --settings-reload-sec 0 -- true"
    "--single --log-root R --tool-name t --file-max-mb 17592186044416 -- true"
    "--single --log-root R --tool-name t --file-max-bytes 12k -- true"
    "--single --log-root R --tool-name t"
    "--single --log-root R --tool-name t --"
    "--single --log-root R --tool-name t --bogus -- true"
    "--single --log-root R -- true"
    "--single --tool-name t -- true"
    "--single --log-root R --tool-name t --step-id s -- true"
    "--single-start --log-root R --tool-name t --step-id s"
    "--single-start --log-root R --tool-name t -- true"
    "--single-finish --log-root R --tool-name t -- true"
    "--sequence-step --log-root R --tool-name t -- true"
    "--sequence-step-current-log-path --log-root R --tool-name t"
    "--sequence-step --log-root R --tool-name t --step-id .. -- true"
    "--single --log-root R --tool-name a/b -- true"
    "--single --log-root R --tool-name .. -- true"
    "--single --log-root R --tool-name"
  )
  local line
  for line in "${cases[@]}"; do
    # shellcheck disable=SC2086 # each case is a word list
    run --separate-stderr "$RUNNER" ${line//R/$ROOT}
    [ "$status" -eq 2 ] || fail "status $status for: $line"
    [[ $stderr == Usage:\ kestrum_log_runner* ]] || fail "no usage text for: $line"
    assert_equal "$(printf '%s\n' "$stderr" | wc -l)" 3
  done
  run "$RUNNER" --single --log-root "$ROOT" --tool-name "a b" -- true
  assert_failure 2
  assert_not_exist "$ROOT"
}

@test "the command's end maps to the runner's status" {
  local notexec=$BATS_TEST_TMPDIR/plain-file
  echo 'echo no' >"$notexec"
  local -a cases=(
    "0|true"
    "3|sh -c 'exit 3'"
    "137|sh -c 'kill -KILL \$\$'"
    "143|sh -c 'kill -TERM \$\$'"
    "127|/nonexistent/program"
    "127|$notexec"
    "127|no-such-program-anywhere"
  )
  local entry expected command
  for entry in "${cases[@]}"; do
    expected=${entry%%|*}
    command=${entry#*|}
    status=0
    eval "\"\$RUNNER\" --single --log-root \"\$ROOT\" --tool-name t -- $command" >/dev/null || status=$?
    [ "$status" -eq "$expected" ] || fail "status $status, wanted $expected for: $command"
  done
  # Every run was archived, the failed executions too.
  assert_equal "$(find "$ROOT/t/history" -name '*-t.tar.zst' | wc -l)" "${#cases[@]}"
}

@test "SIGTERM to the runner reaches the command, and the run is still archived" {
  "$RUNNER" --single --log-root "$ROOT" --tool-name t -- sh -c 'echo started; exec sleep 60' \
    >"$BATS_TEST_TMPDIR/out" 2>&1 &
  local pid=$!
  wait_for "grep -qs started '$ROOT'/t/current/R*/current.log"
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  assert_equal "$rc" 143
  assert_file_exist "$ROOT/t/history/000001-t.tar.zst"
}

@test "SIGTERM to the runner ends what the command started too" {
  "$RUNNER" --single --log-root "$ROOT" --tool-name t -- sh -c 'sleep 60 & echo "child $!"; wait' \
    >"$BATS_TEST_TMPDIR/out" 2>&1 &
  local pid=$! log
  wait_for "grep -qs child '$ROOT'/t/current/R*/current.log"
  log=$(echo "$ROOT"/t/current/R*/current.log)
  local grandchild
  grandchild=$(awk '{print $2}' "$log")
  kill -TERM "$pid"
  wait "$pid" || true
  wait_for "! kill -0 $grandchild 2>/dev/null || [ \"\$(awk '{print \$3}' /proc/$grandchild/stat 2>/dev/null)\" = Z ]"
}

@test "standard output and error land in one log in the order written" {
  run "$RUNNER" --single --log-root "$ROOT" --tool-name t -- \
    sh -c 'echo one; echo two >&2; echo three; echo four >&2'
  assert_success
  run sh -c "zstd -dc '$ROOT/t/history/000001-t.tar.zst' | tar -xOf - R000001/current.log"
  assert_output "$(printf 'one\ntwo\nthree\nfour')"
}

@test "a started single run collects several commands until it is finished" {
  run --separate-stderr "$RUNNER" --single-start --log-root "$ROOT" --tool-name disk
  assert_success
  assert_output "$ROOT/disk/current/R000001/current.log"
  assert_file_exist "$ROOT/disk/.active_run"
  run grep -c '"run_id": "R000001"' "$ROOT/disk/.active_run"
  assert_output 1

  run "$RUNNER" --single-run --log-root "$ROOT" --tool-name disk -- echo first
  assert_success
  run "$RUNNER" --single-run --log-root "$ROOT" --tool-name disk -- sh -c 'echo second; exit 4'
  assert_failure 4
  assert_equal "$(cat "$ROOT/disk/current/R000001/current.log")" "$(printf 'first\nsecond')"

  run --separate-stderr "$RUNNER" --single-finish --log-root "$ROOT" --tool-name disk
  assert_success
  assert_output "$ROOT/disk/history/000001-disk.tar.zst"
  assert_not_exist "$ROOT/disk/.active_run"
  assert_not_exist "$ROOT/disk/current/R000001"

  # Nothing left to finish: silent success.
  run --separate-stderr "$RUNNER" --single-finish --log-root "$ROOT" --tool-name disk
  assert_success
  assert_output ""
  assert_equal "$stderr" ""
}

@test "commands of one started run that write at the same time lose no byte" {
  "$RUNNER" --single-start --log-root "$ROOT" --tool-name t >/dev/null
  local log=$ROOT/t/current/R000001/current.log letter pid
  local -a pids=()
  # Each command writes its own letter in many small writes: an overwritten
  # byte shows in the counts.
  for letter in a b c d e f; do
    "$RUNNER" --single-run --log-root "$ROOT" --tool-name t -- sh -c "yes $letter | head -c 2000000" &
    pids+=($!)
  done
  # Only these: a bare `wait` would also wait for the test's timeout watchdog.
  for pid in "${pids[@]}"; do wait "$pid"; done
  assert_equal "$(file_size "$log")" 12000000
  for letter in a b c d e f; do
    assert_equal "$(tr -cd "$letter" <"$log" | wc -c)" 1000000
  done
}

@test "commands of one started run that rotate its log at the same time lose no line" {
  "$RUNNER" --single-start --log-root "$ROOT" --tool-name t >/dev/null
  local letter pid
  local -a pids=()
  # Many small writes, so the two runners rotate the shared log often.
  for letter in a b; do
    "$RUNNER" --single-run --log-root "$ROOT" --tool-name t --file-max-kb 20 -- \
      sh -c "i=0; while [ \$i -lt 4000 ]; do i=\$((i + 1)); echo $letter\$i; done" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  run --separate-stderr "$RUNNER" --single-finish --log-root "$ROOT" --tool-name t
  assert_success
  unpack_run "$output" "$BATS_TEST_TMPDIR/x"
  run_output "$BATS_TEST_TMPDIR/x/R000001" >"$BATS_TEST_TMPDIR/all"
  [ -n "$(find "$BATS_TEST_TMPDIR/x/R000001/history" -type f)" ] || fail "the log was never rotated"
  for letter in a b; do
    assert_equal "$(grep -c "^$letter[0-9]*$" "$BATS_TEST_TMPDIR/all")" 4000
    assert_equal "$(grep "^$letter" "$BATS_TEST_TMPDIR/all" | sort -u | wc -l)" 4000
  done
}

@test "a sequence keeps one log per step and archives them together" {
  run "$RUNNER" --sequence-start --log-root "$ROOT" --tool-name plan
  assert_success
  assert_output "R000001"
  run "$RUNNER" --sequence-step-current-log-path --log-root "$ROOT" --tool-name plan --step-id cpu
  assert_output "$ROOT/plan/current/R000001/cpu/current.log"
  run "$RUNNER" --sequence-step --log-root "$ROOT" --tool-name plan --step-id cpu -- echo burning
  assert_success
  run "$RUNNER" --sequence-step --log-root "$ROOT" --tool-name plan --step-id mem -- sh -c 'echo oops; exit 1'
  assert_failure 1
  run "$RUNNER" --sequence-finish --log-root "$ROOT" --tool-name plan
  assert_success
  assert_output "$ROOT/plan/history/000001-plan.tar.zst"
  unpack_run "$output" "$BATS_TEST_TMPDIR/x"
  assert_equal "$(cat "$BATS_TEST_TMPDIR/x/R000001/cpu/current.log")" "burning"
  assert_equal "$(cat "$BATS_TEST_TMPDIR/x/R000001/mem/current.log")" "oops"
}

@test "modes that continue a run say when there is none" {
  local mode
  for mode in "--single-run -- true" "--sequence-step --step-id s -- true" \
    "--sequence-step-current-log-path --step-id s"; do
    # shellcheck disable=SC2086
    run --separate-stderr "$RUNNER" --log-root "$ROOT" --tool-name t $mode
    assert_failure 1
    assert_equal "$stderr" "no active run for tool t"
  done

  run "$RUNNER" --sequence-start --log-root "$ROOT" --tool-name t
  rm -rf "$ROOT/t/current/R000001"
  run --separate-stderr "$RUNNER" --sequence-step --log-root "$ROOT" --tool-name t --step-id s -- true
  assert_failure 1
  assert_equal "$stderr" "active run directory is missing for tool t"
}

@test "a second start is refused while the owner lives; once it died the run is archived as interrupted" {
  # The owner is the calling shell, which stays alive as `sleep`.
  sh -c '"$RUNNER" --sequence-start --log-root "$ROOT" --tool-name t >"$1"; exec sleep 60' _ \
    "$BATS_TEST_TMPDIR/started" &
  local owner=$!
  wait_for "[ -s '$BATS_TEST_TMPDIR/started' ]"
  assert_equal "$(cat "$BATS_TEST_TMPDIR/started")" "R000001"

  run --separate-stderr "$RUNNER" --single-start --log-root "$ROOT" --tool-name t
  assert_failure 1
  assert_equal "$stderr" "active run already exists for tool t: R000001"

  kill "$owner"
  wait "$owner" || true
  run "$RUNNER" --sequence-start --log-root "$ROOT" --tool-name t
  assert_success
  assert_output "R000002"
  assert_file_exist "$ROOT/t/history/000001-t-interrupted.tar.zst"
  assert_not_exist "$ROOT/t/current/R000001"
}

@test "a single run whose runner was killed is recovered by the next call" {
  "$RUNNER" --single --log-root "$ROOT" --tool-name t -- sh -c 'echo partial $$; exec sleep 60' &
  local pid=$! log=$ROOT/t/current/R000001/current.log
  wait_for "grep -qs partial '$log'"
  kill -KILL "$pid"
  wait "$pid" || true
  # The command does not outlive its runner (a zombie nobody reaped has ended).
  local child
  child=$(awk '{print $2}' "$log")
  wait_for "! kill -0 $child 2>/dev/null || [ \"\$(awk '{print \$3}' /proc/$child/stat 2>/dev/null)\" = Z ]"

  run "$RUNNER" --single --log-root "$ROOT" --tool-name t -- echo next
  assert_success
  assert_file_exist "$ROOT/t/history/000001-t-interrupted.tar.zst"
  unpack_run "$ROOT/t/history/000001-t-interrupted.tar.zst" "$BATS_TEST_TMPDIR/x"
  assert_equal "$(cat "$BATS_TEST_TMPDIR/x/R000001/current.log")" "partial $child"
  assert_file_exist "$ROOT/t/history/000002-t.tar.zst"
}

@test "run ids grow to seven digits and archive like the others" {
  mkdir -p "$ROOT"
  echo 999999 >"$ROOT/.sequence"
  # Over a megabyte that does not compress, so the trimming below has to delete.
  run "$RUNNER" --single --log-root "$ROOT" --tool-name t -- head -c 1100000 /dev/urandom
  assert_output "$ROOT/t/history/999999-t.tar.zst"
  run "$RUNNER" --sequence-start --log-root "$ROOT" --tool-name t
  assert_output "R1000000"
  run "$RUNNER" --sequence-step --log-root "$ROOT" --tool-name t --step-id s -- echo b
  run "$RUNNER" --sequence-finish --log-root "$ROOT" --tool-name t
  assert_output "$ROOT/t/history/1000000-t.tar.zst"
  unpack_run "$output" "$BATS_TEST_TMPDIR/x"
  assert_equal "$(cat "$BATS_TEST_TMPDIR/x/R1000000/s/current.log")" "b"
  # Trimming to 1 MB deletes the oldest piece, the six-digit one; the seven-digit
  # one is newer by number, though it sorts first as text.
  run "$RUNNER" --single --log-root "$ROOT" --tool-name u --root-max-mb 1 -- true
  assert_not_exist "$ROOT/t/history/999999-t.tar.zst"
  assert_file_exist "$ROOT/t/history/1000000-t.tar.zst"
}

@test "finishing waits for an export snapshot to end" {
  mkdir -p "$ROOT/.export.lock"
  "$RUNNER" --single --log-root "$ROOT" --tool-name t -- echo exported >"$BATS_TEST_TMPDIR/out" &
  local pid=$!
  wait_for "grep -qs exported '$ROOT'/t/current/R*/current.log"
  sleep 0.5
  assert_not_exist "$ROOT/t/history/000001-t.tar.zst"
  rmdir "$ROOT/.export.lock"
  wait "$pid"
  assert_file_exist "$ROOT/t/history/000001-t.tar.zst"
}

@test "finishing gives up after about ten seconds of export snapshot" {
  mkdir -p "$ROOT/.export.lock"
  run --separate-stderr "$RUNNER" --single --log-root "$ROOT" --tool-name t -- sh -c 'echo kept; exit 6'
  assert_failure 6
  assert_equal "$stderr" "log export snapshot is still in progress under $ROOT"
  assert_output ""
  # The run stays whole for a later recovery.
  assert_equal "$(cat "$ROOT/t/current/R000001/current.log")" "kept"
}
