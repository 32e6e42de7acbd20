# shellcheck shell=bash
# shellcheck disable=SC2016 # jq programs use $names of their own
# The actions shared by the stress tools: run stress-ng in the background
# through the log runner, stop it, and report its state.
# A tool's gateway defines `stress_command REQUEST_FILE` (prints the stress-ng
# arguments one per line, or fails with a message on stderr) and calls
# `stress_main TOOL ACTION REQUEST_FILE`.

# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "${BASH_SOURCE[0]}")/../toolbench-gateway.sh"

stress_run() {
  local tool=$1 request=$2 state text
  local -a args
  state=$(tb_job_state "$tool")
  if tb_job_busy "$state"; then
    tb_refuse 409 "$tool is already running; stop it first" "$state"
    return
  fi
  # On failure the only output is the message (stderr).
  if ! text=$(stress_command "$request" 2>&1); then
    tb_refuse 400 "$text" "$state"
    return
  fi
  mapfile -t args <<<"$text"
  if ! command -v stress-ng >/dev/null; then
    tb_refuse 500 "stress-ng is not installed" "$state"
    return
  fi
  if [ ! -x "$TB_RUNNER" ]; then
    tb_refuse 500 "log runner not found: $TB_RUNNER" "$state"
    return
  fi
  tb_job_begin "$tool" '{state: "running", result: "none", message: $message,
      started_at: $now, ended_at: "", log: "", log_archive: "", parameters: $parameters}' \
    --arg now "$(tb_now)" --arg message "stress-ng ${args[*]}" \
    --argjson parameters "$(jq -c '.param // {}' "$request")"
  tb_job_launch "$tool" "$TB_SCRIPTS/stress/stress-job.sh" "$tool" "${args[@]}" | tb_with_status 202
}

# stress_main TOOL ACTION REQUEST_FILE
stress_main() {
  case $2 in
    run) stress_run "$1" "$3" ;;
    stop) tb_job_stop "$1" "$1" ;;
    state) tb_job_state "$1" | tb_with_status 200 ;;
    *) tb_refuse 404 "unknown action: $2" ;;
  esac
}
