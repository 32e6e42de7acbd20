#!/usr/bin/env bash
# On/off test: powers the device off after a delay with an RTC wake-up alarm,
# counts each boot from a boot-time unit and re-arms until stopped.
# Actions: run {"poweroff_delay_sec" >= 30}, stop, state, reset_boot_count.
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=onoff-common.sh
. "$(dirname "$0")/onoff-common.sh"

unit_path() {
  printf '%s/%s' "$(ks_path /etc/systemd/system)" "$ONOFF_UNIT"
}

is_active() { # STATE_JSON
  case $(jq -r .state <<<"$1") in running | stopping | bypassed) return 0 ;; esac
  return 1
}

do_run() {
  local request=$1 state delay why log
  local -a settings
  state=$(onoff_state)
  case $(jq -r .state <<<"$state") in
    running | stopping) tb_refuse 409 "the on/off test is already running" "$state"; return ;;
  esac
  delay=$(tb_param_uint "$request" poweroff_delay_sec 30 86400) ||
    { tb_refuse 400 "poweroff_delay_sec must be a whole number from 30 to 86400" "$state"; return; }
  if why=$(onoff_cannot_arm) || why=$(onoff_cannot_wake); then
    tb_refuse 500 "$why" "$state"
    return
  fi
  # The unit runs the boot hook of this installation.
  local unit
  if ! unit=$(sed "s|@BOOT_SCRIPT@|$TB_SCRIPTS/power/onoff_test/boot.sh|" "$TB_SCRIPTS/power/onoff_test/$ONOFF_UNIT") ||
    ! printf '%s\n' "$unit" | ks_write_file "$(unit_path)" ||
    ! systemctl daemon-reload >/dev/null 2>&1 || ! systemctl enable "$ONOFF_UNIT" >/dev/null 2>&1; then
    tb_refuse 500 "could not install the boot unit $ONOFF_UNIT" "$state"
    return
  fi
  mapfile -t settings < <(tb_runner_args)
  log=$("$TB_RUNNER" --single-start --tool-name "$ONOFF_TOOL" "${settings[@]}" 2>/dev/null)
  tb_state_update "$ONOFF_TOOL" '.state = "running" | .result = "none" | .poweroff_delay_sec = $delay
    | .message = "armed: power off \($delay) s after each boot" | .started_at = $now
    | .ended_at = "" | .log = $log | .log_archive = ""' \
    --argjson delay "$delay" --arg now "$(tb_now)" --arg log "$log" >/dev/null
  onoff_log "armed with a power-off delay of $delay s"
  onoff_arm "$delay" >/dev/null
  tb_state_update "$ONOFF_TOOL" '.message = "armed: powering off at \(.poweroff_at); after each boot at least \($window) s to stop the test"' \
    --argjson window "$(onoff_window "$delay")" >/dev/null
  onoff_state | tb_with_status 202
}

do_stop() {
  local state archive
  state=$(onoff_state)
  is_active "$state" || { tb_refuse 409 "the on/off test is not running" "$state"; return; }
  tb_pid_alive "$(jq -r '.job_pid // 0' <<<"$state")" && kill "$(jq -r .job_pid <<<"$state")"
  systemctl disable "$ONOFF_UNIT" >/dev/null 2>&1
  ks_remove_file "$(unit_path)"
  onoff_log "stopped after $(jq -r .boot_count <<<"$state") boots"
  archive=$("$TB_RUNNER" --single-finish --log-root "$TB_LOG_ROOT" --tool-name "$ONOFF_TOOL" 2>/dev/null)
  tb_state_update "$ONOFF_TOOL" '
    .result = (if .state == "bypassed" then "failed" else "passed" end)
    | .state = "stopped" | .message = "stopped after \(.boot_count // 0) boots"
    | .ended_at = $now | .log_archive = $archive' --arg now "$(tb_now)" --arg archive "$archive" \
    >/dev/null
  onoff_state | tb_with_status 200
}

do_reset() {
  local state
  state=$(onoff_state)
  if is_active "$state"; then
    tb_refuse 409 "cannot reset the boot count while the on/off test is active" "$state"
    return
  fi
  tb_state_update "$ONOFF_TOOL" '.boot_count = 0' | tb_with_status 200
}

case ${1-} in
  run) do_run "${2-}" ;;
  stop) do_stop ;;
  state) onoff_state | tb_with_status 200 ;;
  reset_boot_count) do_reset ;;
  *) tb_refuse 404 "unknown action: ${1-}" ;;
esac
