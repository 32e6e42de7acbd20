#!/usr/bin/env bash
# The background half of a raw read/write test: raw-rw.sh through the log
# runner, then the outcome, throughput and first mismatch in the state file.
# Usage: raw-job.sh NAME PATH SIZE_MB LOOPS (NAME is both state and log tool)
# shellcheck disable=SC2016 # jq programs use $names of their own
# Kept for tb_job_single: a stop may come before the library is loaded.
TB_STOP_REQUESTED=0
trap 'TB_STOP_REQUESTED=1' TERM INT
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "$0")/../toolbench-gateway.sh"

name=$1
summary=$(mktemp)
tb_job_single "$name" "$name" "$TB_SCRIPTS/generic/raw-rw.sh" run "$2" "$3" "$4" "$summary"
outcome=$(jq -c 'if type == "object" then . else {} end' "$summary" 2>/dev/null || echo '{}')
rm -f "$summary" "$summary.tmp"

tb_state_update "$name" '
  (.state == "stopping") as $stopped
  | .state = (if $stopped then "stopped" else "completed" end)
  | .result = (if $status == 0 and ($stopped | not) then "passed"
               elif $o.result == "failed" or ($stopped | not) then "failed"
               else "unknown" end)
  | .message = (if $status == $disk_full then "failed: disk full (the end of the log is missing)"
                elif $stopped and $o.result != "failed"
                then "stopped after \($o.loops_done // 0) verified loop(s)"
                else $o.message // "raw test ended with status \($status)" end)
  | .loops_done = ($o.loops_done // 0)
  | .write_mbps = ($o.write_mbps // 0)
  | .read_mbps = ($o.read_mbps // 0)
  | (if $o.mismatch_offset == null then del(.mismatch_offset)
     else .mismatch_offset = $o.mismatch_offset end)
  | .exit_status = $status
  | .log_archive = $archive
  | .ended_at = $now' \
  --argjson status "$TB_JOB_STATUS" --argjson disk_full "$TB_EXIT_DISK_FULL" --arg archive "$TB_JOB_ARCHIVE" \
  --arg now "$(tb_now)" --argjson o "$outcome" >/dev/null
