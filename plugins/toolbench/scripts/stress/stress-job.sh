#!/usr/bin/env bash
# The background half of a stress run: stress-ng through the log runner, its
# log path and final state written to the tool's state file.
# Usage: stress-job.sh TOOL STRESS-NG-ARGUMENTS...
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "$0")/../toolbench-gateway.sh"

tool=$1
shift
out=$(mktemp)
mapfile -t settings < <(tb_runner_args)
"$TB_RUNNER" --single --tool-name "$tool" "${settings[@]}" -- stress-ng "$@" >"$out" &
runner=$!
# A stop reaches stress-ng through the runner, which still archives the log.
trap 'kill -TERM "$runner" 2>/dev/null' TERM INT

for _ in $(seq 100); do
  log=$(tb_run_log "$tool" "$runner")
  if [ -n "$log" ]; then
    tb_state_update "$tool" '.log = $log' --arg log "$log" >/dev/null
    break
  fi
  tb_pid_alive "$runner" || break
  sleep 0.05
done

status=0
while :; do
  wait "$runner"
  status=$?
  # A status above 128 may be the trap interrupting the wait: wait again
  # while the runner lives.
  tb_pid_alive "$runner" || break
done
archive=$(head -n 1 "$out")
rm -f "$out"

tb_state_update "$tool" '
  (if .state == "stopping" then "stopped" else "completed" end) as $final
  | .state = $final
  | .result = (if $status == 0 then "passed" else "failed" end)
  | .message = (if $status == 0 then "stress-ng finished without errors"
                else "stress-ng ended with status \($status)" end)
  | .exit_status = $status
  | .log_archive = $archive
  | .ended_at = $now' \
  --argjson status "$status" --arg archive "$archive" --arg now "$(tb_now)" >/dev/null
