#!/usr/bin/env bash
# The background half of a stress run: stress-ng through the log runner, its
# log path and final state written to the tool's state file.
# Usage: stress-job.sh TOOL STRESS-NG-ARGUMENTS...
# shellcheck disable=SC2016 # jq programs use $names of their own
# Kept for tb_job_single: a stop may come before the library is loaded.
TB_STOP_REQUESTED=0
trap 'TB_STOP_REQUESTED=1' TERM INT
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "$0")/../toolbench-gateway.sh"

tool=$1
shift
tb_job_single "$tool" "$tool" stress-ng "$@"

tb_state_update "$tool" '
  (if .state == "stopping" or $signal == "1" then "stopped" else "completed" end) as $final
  | .state = $final
  | .result = (if $status == 0 then "passed" else "failed" end)
  | .message = (if $status == 0 then "stress-ng finished without errors"
                elif $status == $disk_full then "failed: disk full (the end of the log is missing)"
                else "stress-ng ended with status \($status)" end)
  | .exit_status = $status
  | .log_archive = $archive
  | .ended_at = $now' \
  --argjson status "$TB_JOB_STATUS" --argjson disk_full "$TB_EXIT_DISK_FULL" --arg signal "$TB_STOP_REQUESTED" --arg archive "$TB_JOB_ARCHIVE" --arg now "$(tb_now)" >/dev/null
