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

# stress_state TOOL -> the saved state, corrected when its job vanished
# (for example the device restarted while it ran).
stress_state() {
  local tool=$1 state word pid
  state=$(tb_state_read "$tool")
  read -r word pid < <(jq -r '"\(.state) \(.job_pid // 0)"' <<<"$state")
  case $word in
    running | stopping)
      if ! tb_pid_alive "$pid"; then
        state=$(tb_state_update "$tool" '.state = "stopped" | .result = "failed"
          | .message = "the run ended without reporting its result (device restart?)"
          | .ended_at = $now' --arg now "$(tb_now)")
      fi
      ;;
  esac
  printf '%s' "$state"
}

stress_run() {
  local tool=$1 request=$2 state job text
  local -a args
  state=$(stress_state "$tool")
  case $(jq -r .state <<<"$state") in
    running | stopping)
      tb_refuse 409 "$tool is already running; stop it first" "$state"
      return
      ;;
  esac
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
  tb_state_update "$tool" '{state: "running", result: "none", message: $message,
      started_at: $now, ended_at: "", log: "", log_archive: "", parameters: $parameters}' \
    --arg now "$(tb_now)" --arg message "stress-ng ${args[*]}" \
    --argjson parameters "$(jq -c '.param // {}' "$request")" >/dev/null
  job=$(tb_detach "$TB_SCRIPTS/stress/stress-job.sh" "$tool" "${args[@]}")
  tb_state_update "$tool" '.job_pid = $pid' --argjson pid "$job" | tb_with_status 202
}

stress_stop() {
  local tool=$1 state
  state=$(stress_state "$tool")
  case $(jq -r .state <<<"$state") in
    running | stopping) ;;
    *)
      tb_refuse 409 "$tool is not running" "$state"
      return
      ;;
  esac
  state=$(tb_state_update "$tool" '.state = "stopping" | .message = "stopping"')
  kill -TERM "$(jq -r .job_pid <<<"$state")" 2>/dev/null
  tb_with_status 200 <<<"$state"
}

# stress_main TOOL ACTION REQUEST_FILE
stress_main() {
  case $2 in
    run) stress_run "$1" "$3" ;;
    stop) stress_stop "$1" ;;
    state) stress_state "$1" | tb_with_status 200 ;;
    *) tb_refuse 404 "unknown action: $2" ;;
  esac
}
