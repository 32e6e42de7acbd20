#!/usr/bin/env bats
# Sequence runner: plans whose steps are real stress tools run through their
# own gateways, each step logged as a step of one sequence run.

load helper

setup() {
  gateway_setup
  mkdir -p "$KESTRUM_TOOLBENCH_VAR/plans"
}

teardown() {
  stop_jobs
}

# plan ID ON_FAIL STEP_JSON... : an operator plan of those steps.
plan() {
  local id=$1 on_fail=$2
  shift 2
  jq -n --arg id "$id" --arg on_fail "$on_fail" '{id: $id, name: "Plan \($id)",
    mode: "sequential", on_fail: $on_fail, steps: $ARGS.positional}' \
    --jsonargs "$@" >"$KESTRUM_TOOLBENCH_VAR/plans/$id.json"
}

CPU_OK='{"id":"cpu","name":"CPU 1 s","category":"stress","tool":"cpu_stress","params":{"cpu_count":1,"duration":1}}'
MEM_OK='{"id":"mem","category":"stress","tool":"memory_stress","params":{"size":"8M","loops":1}}'
# A real refusal of the stress gateway makes the step fail.
CPU_BAD='{"id":"bad","category":"stress","tool":"cpu_stress","params":{"cpu_count":0,"duration":1}}'
CPU_LONG='{"id":"long","category":"stress","tool":"cpu_stress","params":{"cpu_count":1,"duration":0}}'

# steps -> "id:state:iteration:pass:fail:last" for each step.
steps() {
  jq -r '[.steps[] | "\(.id):\(.state):\(.iteration):\(.pass_count):\(.fail_count):\(.last_result)"] | join(" ")' <<<"$output"
}

@test "plans list the shipped plans and the operator's valid plans" {
  plan two stop "$CPU_OK" "$MEM_OK"
  echo '{"id":"broken","steps":[{"id":"x","category":"sequence","tool":"runner"}]}' \
    >"$KESTRUM_TOOLBENCH_VAR/plans/broken.json"
  echo 'not json' >"$KESTRUM_TOOLBENCH_VAR/plans/junk.json"
  gw sequence/runner plans
  assert_equal "$(jq -r '[.plans[].id] | join(" ")' <<<"$output")" "cpu-memory-burn-in quick-check two"
  assert_equal "$(jq -c '.plans[] | select(.id == "two") | [.name, .mode, .on_fail]' <<<"$output")" \
    '["Plan two","sequential","stop"]'
}

@test "a two-step plan passes over two loops with per-step counts and step logs" {
  plan two stop "$CPU_OK" "$MEM_OK"
  gw sequence/runner run '{"testplan":"two","timeout_sec":0,"loops":2}'
  assert_equal "$(field status)" 202
  assert_equal "$(steps)" "cpu:pending:0:0:0:none mem:pending:0:0:0:none"
  wait_state sequence/runner completed
  assert_equal "$(field result)" passed
  assert_equal "$(steps)" "cpu:completed:2:2:0:passed mem:completed:2:2:0:passed"
  assert_equal "$(jq -r '.steps[0].name' <<<"$output")" "CPU 1 s"
  assert_equal "$(field log_archive)" "$LOGS/sequence_runner/history/000001-sequence_runner.tar.zst"
  run sh -c "zstd -dc '$(field log_archive)' | tar -xOf - R000001/cpu/current.log"
  assert_output --partial "run stress/cpu_stress"
  assert_output --partial '"result":"passed"'
}

@test "a failing step ends the plan with stop, and is passed over with continue_on_error" {
  plan halt stop "$CPU_BAD" "$MEM_OK"
  gw sequence/runner run '{"testplan":"halt","timeout_sec":0,"loops":1}'
  wait_state sequence/runner completed
  assert_equal "$(field result)" failed
  assert_equal "$(steps)" "bad:failed:1:0:1:failed mem:pending:0:0:0:none"

  plan onward continue_on_error "$CPU_BAD" "$MEM_OK"
  gw sequence/runner run '{"testplan":"onward","timeout_sec":0,"loops":1}'
  wait_state sequence/runner completed
  assert_equal "$(field result)" failed
  assert_equal "$(steps)" "bad:failed:1:0:1:failed mem:completed:1:1:0:passed"
}

@test "a time-out ends a step that runs on, and so does a stop" {
  plan endless stop "$CPU_LONG" "$MEM_OK"
  # Long enough for the step to have started its stress run on a loaded machine.
  gw sequence/runner run '{"testplan":"endless","timeout_sec":10,"loops":0}'
  wait_state sequence/runner timeout
  assert_equal "$(steps)" "long:timeout:1:0:0:unknown mem:pending:0:0:0:none"
  gw stress/cpu_stress state
  assert_equal "$(field state)" stopped

  gw sequence/runner run '{"testplan":"endless","timeout_sec":0,"loops":0}'
  wait_state stress/cpu_stress running
  gw sequence/runner run '{"testplan":"endless","timeout_sec":0,"loops":0}'
  assert_equal "$(field status)" 409
  gw sequence/runner stop
  assert_equal "$(field state)" stopping
  wait_state sequence/runner stopped
  assert_equal "$(field result)" unknown
  gw stress/cpu_stress state
  assert_equal "$(field state)" stopped
}

@test "bad sequence requests are refused" {
  plan two stop "$CPU_OK"
  local -a cases=(
    '{"testplan":"nope","timeout_sec":0,"loops":1}|404|unknown test plan: nope'
    '{"timeout_sec":0,"loops":1}|404|unknown test plan: '
    '{"testplan":"two","timeout_sec":-1,"loops":1}|400|timeout_sec must be'
    '{"testplan":"two","timeout_sec":0,"loops":"x"}|400|loops must be'
  )
  local row body code text
  for row in "${cases[@]}"; do
    IFS='|' read -r body code text <<<"$row"
    gw sequence/runner run "$body"
    assert_equal "$(field status)" "$code"
    [[ $(field message) == "$text"* ]] || fail "$body: message '$(field message)', wanted '$text...'"
  done
  gw sequence/runner stop
  assert_equal "$(field status)" 409
}
