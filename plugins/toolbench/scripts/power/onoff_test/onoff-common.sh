# shellcheck shell=bash
# shellcheck disable=SC2016,SC2034 # jq programs use $names of their own; sourced settings
# Shared by the on/off test's gateway, its countdown and its boot hook.

# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../toolbench-gateway.sh"

ONOFF_TOOL=onoff_test
ONOFF_UNIT=kestrum-onoff-test.service
# How long the device stays off before the RTC alarm starts it again.
ONOFF_WAKE_SEC=60

onoff_state() {
  tb_state_read "$ONOFF_TOOL" |
    jq -c '{boot_count: 0, poweroff_delay_sec: 0} + .'
}

# onoff_cannot_arm -> prints why a power cycle cannot be armed here (success
# when something is missing).
onoff_cannot_arm() {
  if ! command -v rtcwake >/dev/null; then
    echo "rtcwake is not installed"
  elif [ ! -e "$(ks_path /sys/class/rtc/rtc0/wakealarm)" ]; then
    echo "the real-time clock has no wake-up alarm (/sys/class/rtc/rtc0/wakealarm)"
  elif ! command -v systemctl >/dev/null; then
    echo "systemctl is not available"
  elif [ ! -x "$TB_RUNNER" ]; then
    echo "log runner not found: $TB_RUNNER"
  else
    return 1
  fi
}

# onoff_arm DELAY -> starts the countdown to the next power-off and records it.
onoff_arm() {
  local job
  job=$(tb_detach "$TB_SCRIPTS/power/onoff_test/cycle.sh" "$1")
  tb_state_update "$ONOFF_TOOL" '.job_pid = $pid' --argjson pid "$job"
}

# onoff_log TEXT... -> one line into the test's run log.
onoff_log() {
  local -a settings
  mapfile -t settings < <(tb_runner_args)
  "$TB_RUNNER" --single-run --tool-name "$ONOFF_TOOL" "${settings[@]}" -- echo "$(tb_now) $*" \
    >/dev/null 2>&1
}
