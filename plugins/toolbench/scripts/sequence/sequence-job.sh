#!/usr/bin/env bash
# The background half of a sequence run: the plan's steps one after another,
# each through the log runner as one step of the sequence's run, repeated for
# the given loops (0 = until stopped or timed out), with every step's counts
# and the run's outcome kept in the runner's state file.
# Usage: sequence-job.sh PLAN_FILE TIMEOUT_SEC LOOPS
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "$0")/../toolbench-gateway.sh"

NAME=sequence_runner
plan=$1 timeout=$2 loops=$3
deadline=0
[ "$timeout" -gt 0 ] && deadline=$(($(date +%s) + timeout))
mapfile -t settings < <(tb_runner_args)
ending='' # stopped or timeout, once decided
child=0
trap 'ending=${ending:-stopped}; [ "$child" -gt 0 ] && kill -TERM "$child" 2>/dev/null' TERM INT

update() {
  tb_state_update "$NAME" "$@" >/dev/null
}

# run_step INDEX ITERATION -> the step's status (0 passed).
run_step() {
  local index=$1 iteration=$2 id category tool params log status
  { read -r id; read -r category; read -r tool; read -r params; } < <(jq -r \
    ".steps[$index] | .id, .category, .tool, (.params // {} | tojson)" "$plan")
  log=$("$TB_RUNNER" --sequence-step-current-log-path --tool-name "$NAME" --step-id "$id" \
    "${settings[@]}")
  update ".steps[$index] |= (.state = \"running\" | .iteration = \$it | .log = \$log)" \
    --argjson it "$iteration" --arg log "$log"
  "$TB_RUNNER" --sequence-step --tool-name "$NAME" --step-id "$id" "${settings[@]}" -- \
    "$TB_SCRIPTS/sequence/step.sh" "$category" "$tool" "$params" &
  child=$!
  while tb_pid_alive "$child"; do
    if [ -z "$ending" ] && [ "$deadline" -gt 0 ] && [ "$(date +%s)" -ge "$deadline" ]; then
      ending=timeout
      kill -TERM "$child" 2>/dev/null
    fi
    sleep 0.5
  done
  wait "$child"
  status=$?
  child=0
  return "$status"
}

failed=0
start=$("$TB_RUNNER" --sequence-start --tool-name "$NAME" "${settings[@]}" 2>&1) ||
  { update '.state = "completed" | .result = "failed" | .message = "cannot start the run: \($m)" | .ended_at = $now' \
      --arg m "$start" --arg now "$(tb_now)"; exit 1; }
on_fail=$(jq -r '.on_fail // "stop"' "$plan")
count=$(jq '.steps | length' "$plan")
iteration=1
while [ -z "$ending" ] && { [ "$loops" -eq 0 ] || [ "$iteration" -le "$loops" ]; }; do
  for ((i = 0; i < count; i++)); do
    [ -z "$ending" ] || break
    if run_step "$i" "$iteration"; then
      update ".steps[$i] |= (.state = \"completed\" | .pass_count += 1 | .last_result = \"passed\")"
    else
      [ -n "$ending" ] && { update ".steps[$i] |= (.state = \"$ending\" | .last_result = \"unknown\")"; break; }
      failed=1
      update ".steps[$i] |= (.state = \"failed\" | .fail_count += 1 | .last_result = \"failed\")"
      [ "$on_fail" = continue_on_error ] || { ending=failed; break; }
    fi
  done
  iteration=$((iteration + 1))
done

archive=$("$TB_RUNNER" --sequence-finish --tool-name "$NAME" "${settings[@]}" 2>&1) || archive=''
update '
  .state = (if $ending == "timeout" then "timeout" elif $ending == "stopped" then "stopped" else "completed" end)
  | .result = (if $failed == 1 then "failed" elif $ending == "" then "passed" else "unknown" end)
  | .message = (if $ending == "failed" then "a step failed; the plan stops on failure"
                elif $ending == "timeout" then "timed out after \($timeout) s"
                elif $ending == "stopped" then "stopped"
                elif $failed == 1 then "finished with failed steps"
                else "all steps passed" end)
  | .log_archive = $archive | .ended_at = $now' \
  --arg ending "$ending" --argjson failed "$failed" --argjson timeout "$timeout" \
  --arg archive "$archive" --arg now "$(tb_now)"
