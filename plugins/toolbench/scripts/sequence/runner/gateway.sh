#!/usr/bin/env bash
# Sequence runner: runs a test plan's steps, each through its tool's own
# gateway. Actions: plans, run {"testplan","timeout_sec","loops"}
# (0 = no limit), stop, state.
# Plans are JSON files in the shipped "plans" folder beside this script and
# in the operator's plans folder under the Toolbench state folder.
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

NAME=sequence_runner

# A plan: an id that is a safe name, steps naming a category and tool with a
# gateway, never this runner itself.
PLAN_FILTER='
  select(type == "object" and (.id | type == "string" and test("^[A-Za-z0-9_-]{1,64}$"))
    and (.steps | type == "array" and length > 0)
    and all(.steps[]; type == "object"
      and (.id | type == "string" and test("^[A-Za-z0-9_-]{1,64}$"))
      and (.category | type == "string" and test("^[A-Za-z0-9_-]+$"))
      and (.tool | type == "string" and test("^[A-Za-z0-9_-]+$"))
      and ([.category, .tool] != ["sequence", "runner"])))
  | .mode = (.mode // "sequential") | .on_fail = (.on_fail // "stop")
  | select(.mode == "sequential" and (.on_fail == "stop" or .on_fail == "continue_on_error"))'

plan_files() {
  local file
  for file in "$TB_SCRIPTS/sequence/runner/plans"/*.json "$TB_VAR/plans"/*.json; do
    [ -f "$file" ] && printf '%s\n' "$file"
  done
}

# plan_file ID -> the first plan file holding that plan.
plan_file() {
  local file
  while read -r file; do
    if jq -e --arg id "$1" "$PLAN_FILTER | select(.id == \$id)" "$file" >/dev/null 2>&1; then
      printf '%s' "$file"
      return 0
    fi
  done < <(plan_files)
  return 1
}

plans() {
  local file
  while read -r file; do
    jq -c "$PLAN_FILTER | {id, name: (.name // .id), mode, on_fail,
      steps: [.steps[] | {id, name: (.name // .id), category, tool}]}" "$file" 2>/dev/null
  done < <(plan_files) | jq -sc '{status: 200, plans: unique_by(.id)}'
}

run() {
  local request=$1 state id file timeout loops
  state=$(tb_job_state "$NAME")
  if tb_job_busy "$state"; then
    tb_refuse 409 "a sequence is already running; stop it first" "$state"
    return
  fi
  id=$(tb_param_text "$request" testplan) || id=''
  if ! file=$(plan_file "$id"); then
    tb_refuse 404 "unknown test plan: $id" "$state"
    return
  fi
  timeout=$(tb_param_uint "$request" timeout_sec 0 31536000) ||
    { tb_refuse 400 "timeout_sec must be a whole number of seconds (0 = no timeout)" "$state"; return; }
  loops=$(tb_param_uint "$request" loops 0 1000000) ||
    { tb_refuse 400 "loops must be a whole number (0 = no limit)" "$state"; return; }
  if [ ! -x "$TB_RUNNER" ]; then
    tb_refuse 500 "log runner not found: $TB_RUNNER" "$state"
    return
  fi
  tb_job_begin "$NAME" '{state: "running", result: "none", testplan: $plan.id,
      message: "running \($plan.name // $plan.id)", started_at: $now, ended_at: "",
      log: "", log_archive: "", timeout_sec: $timeout, loops: $loops,
      steps: [$plan.steps[] | {id, name: (.name // .id), category, tool, state: "pending",
        iteration: 0, pass_count: 0, fail_count: 0, last_result: "none", log: ""}]}' \
    --argjson plan "$(jq -c "$PLAN_FILTER" "$file")" --arg now "$(tb_now)" \
    --argjson timeout "$timeout" --argjson loops "$loops"
  tb_job_launch "$NAME" "$TB_SCRIPTS/sequence/sequence-job.sh" "$file" "$timeout" "$loops" |
    tb_with_status 202
}

case ${1-} in
  plans) plans ;;
  run) run "${2-}" ;;
  stop) tb_job_stop "$NAME" "the sequence" ;;
  state) tb_job_state "$NAME" | tb_with_status 200 ;;
  *) tb_refuse 404 "unknown action: ${1-}" ;;
esac
