#!/usr/bin/env bats
# Stress gateways: real stress-ng runs through the log runner.

load helper

setup() {
  gateway_setup
}

teardown() {
  stop_jobs
}

@test "a CPU stress run answers running at once, then completes and passes with an exportable log" {
  gw stress/cpu_stress run '{"cpu_count":1,"duration":2}'
  assert_equal "$(field status)" 202
  assert_equal "$(field state)" running
  assert_equal "$(field result)" none
  wait_state stress/cpu_stress completed
  assert_equal "$(field result)" passed
  assert_equal "$(field status)" 200
  assert [ -n "$(field started_at)" ]
  assert [ -n "$(field ended_at)" ]
  local archive
  archive=$(field log_archive)
  assert_equal "$archive" "$LOGS/cpu_stress/history/000001-cpu_stress.tar.zst"
  run sh -c "zstd -dc '$archive' | tar -xOf - R000001/current.log"
  assert_output --partial "stress-ng"

  gw generic/log_export resolve "$(jq -nc --arg s "$archive" '{source: $s}')"
  assert_equal "$(field available)" true
}

@test "a run until stopped turns stopped when stopped, with its log archived" {
  gw stress/memory_stress run '{"size":"8M","loops":0}'
  assert_equal "$(field state)" running
  wait_state stress/memory_stress running
  # The log is known while it runs.
  wait_log stress/memory_stress
  assert_file_exist "$(field log)"

  gw stress/memory_stress run '{"size":"8M","loops":0}'
  assert_equal "$(field status)" 409
  assert_equal "$(field message)" "memory_stress is already running; stop it first"

  gw stress/memory_stress stop
  assert_equal "$(field state)" stopping
  wait_state stress/memory_stress stopped
  assert_file_exist "$(field log_archive)"
  gw stress/memory_stress stop
  assert_equal "$(field status)" 409
}

@test "memory stress with a loop count completes" {
  gw stress/memory_stress run '{"size":"16M","loops":1}'
  wait_state stress/memory_stress completed
  assert_equal "$(field result)" passed
}

@test "bad stress parameters are refused with a message and nothing runs" {
  local -a cases=(
    'cpu_stress|{"cpu_count":0,"duration":1}|cpu_count'
    'cpu_stress|{"cpu_count":"abc","duration":1}|cpu_count'
    'cpu_stress|{"cpu_count":-1,"duration":1}|cpu_count'
    'cpu_stress|{"cpu_count":1.5,"duration":1}|cpu_count'
    'cpu_stress|{"duration":1}|cpu_count'
    'cpu_stress|{"cpu_count":1,"duration":-1}|duration'
    'cpu_stress|{"cpu_count":1,"duration":"1; reboot"}|duration'
    'memory_stress|{"size":"","loops":1}|size'
    'memory_stress|{"size":"12X","loops":1}|size'
    'memory_stress|{"size":"--vm 9","loops":1}|size'
    'memory_stress|{"size":"0M","loops":1}|size'
    'memory_stress|{"size":"500M","loops":-1}|loops'
  )
  local entry tool body word
  for entry in "${cases[@]}"; do
    IFS='|' read -r tool body word <<<"$entry"
    gw "stress/$tool" run "$body"
    assert_equal "$(field status)" 400
    [[ $(field message) == "$word "* ]] || fail "message '$(field message)' for $body"
    assert_equal "$(field state)" idle
  done
  assert_not_exist "$LOGS"
}

@test "a stop that comes while a job is starting runs nothing; one that comes later reaches the command" {
  # A job script as the gateways write them; "early" stops itself before the run.
  cat >"$BATS_TEST_TMPDIR/job.sh" <<'EOF'
trap 'TB_STOP_REQUESTED=1' TERM
. "$1"
[ "$3" = early ] && kill -TERM $$
tb_job_single cpu_stress cpu_stress sh -c 'touch "$0"; kill -TERM "$1"; exec sleep 30' "$2" "$$"
echo "status=$TB_JOB_STATUS archive=$TB_JOB_ARCHIVE"
EOF
  run bash "$BATS_TEST_TMPDIR/job.sh" "$SCRIPTS/toolbench-gateway.sh" "$BATS_TEST_TMPDIR/ran" early
  assert_output "status=143 archive="
  assert_file_not_exist "$BATS_TEST_TMPDIR/ran"

  run bash "$BATS_TEST_TMPDIR/job.sh" "$SCRIPTS/toolbench-gateway.sh" "$BATS_TEST_TMPDIR/ran" late
  assert_file_exist "$BATS_TEST_TMPDIR/ran"
  [[ $output == "status=143 archive=$LOGS/cpu_stress/history/"* ]] || fail "$output"
}

@test "a run whose job vanished reads as stopped and failed" {
  mkdir -p "$KESTRUM_TOOLBENCH_VAR/state"
  sh -c 'exit 0' &
  local dead=$!
  wait "$dead"
  printf '{"state":"running","result":"none","job_pid":%d}' "$dead" \
    >"$KESTRUM_TOOLBENCH_VAR/state/cpu_stress.json"
  gw stress/cpu_stress state
  assert_equal "$(field state)" stopped
  assert_equal "$(field result)" failed
  assert_output --partial "ended without reporting"
}

@test "a run whose log cannot be written on a full disk is reported failed: disk full" {
  [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || skip "needs root and mount namespaces"
  mkdir -p "$LOGS"
  jq -nc '{URI: "api/v1/toolbench/stress/cpu_stress/run", method: "POST",
           param: {cpu_count: 1, duration: 1}, sessionid: "s1"}' >"$REQUESTS/run.json"
  # The log root alone on a small disk that is full; the job keeps the
  # private mount alive until it ends.
  run --separate-stderr unshare -m --propagation private bash -c '
    mount -t tmpfs -o size=1m tmpfs "$1" && { head -c 2000000 /dev/zero >"$1/filler" 2>/dev/null; true; } &&
      "$2" run "$3"' _ "$LOGS" "$SCRIPTS/stress/cpu_stress/gateway.sh" "$REQUESTS/run.json"
  assert_success
  assert_equal "$(field state)" running
  wait_state stress/cpu_stress completed
  assert_equal "$(field result)" failed
  assert_equal "$(field message)" "failed: disk full (the end of the log is missing)"
  assert_equal "$(field exit_status)" 76
}
