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
# After each boot the operator has at least this long to stop the test.
ONOFF_STOP_WINDOW_SEC=120
# The wake check's alarm, and how long it may take to go off.
ONOFF_CHECK_SEC=2
ONOFF_CHECK_WAIT_SEC=6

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

# onoff_cannot_wake -> prints why the device would not start again once
# powered off (success when it would not): the real-time clock must be allowed
# to wake the system, and a short alarm set now must go off (the kernel
# empties wakealarm when it does). Run before the first power-off.
onoff_cannot_wake() {
  local rtc wakeup i
  rtc=$(ks_path /sys/class/rtc/rtc0)
  wakeup=$(cat "$rtc/device/power/wakeup" 2>/dev/null)
  if [ "$wakeup" != enabled ]; then
    echo "the firmware cannot start this device from its real-time clock (rtc0 may not wake the system${wakeup:+: $wakeup}); the on/off test would leave it off"
    return 0
  fi
  if ! rtcwake -m no -s "$ONOFF_CHECK_SEC" >/dev/null 2>&1; then
    echo "rtcwake could not set a test alarm on the real-time clock"
    return 0
  fi
  for ((i = 0; i < ONOFF_CHECK_WAIT_SEC * 10; i++)); do
    [ -n "$(cat "$rtc/wakealarm" 2>/dev/null)" ] || return 1
    sleep 0.1
  done
  rtcwake -m disable >/dev/null 2>&1
  echo "the real-time clock's test alarm did not go off in $ONOFF_CHECK_WAIT_SEC s; the on/off test would leave the device off"
}

# onoff_window DELAY -> the wait before a power-off: DELAY, but never less than
# the stop window.
onoff_window() {
  if [ "$1" -lt "$ONOFF_STOP_WINDOW_SEC" ]; then echo "$ONOFF_STOP_WINDOW_SEC"; else echo "$1"; fi
}

# onoff_arm DELAY -> starts the countdown to the next power-off and records it.
onoff_arm() {
  local job
  job=$(tb_detach "$TB_SCRIPTS/power/onoff_test/cycle.sh" "$1")
  tb_state_update "$ONOFF_TOOL" '.job_pid = $pid | .poweroff_at = $at' --argjson pid "$job" \
    --arg at "$(date -u -d "+$1 seconds" '+%Y-%m-%d %H:%M:%S UTC')"
}

# onoff_log TEXT... -> one line into the test's run log.
onoff_log() {
  local -a settings
  mapfile -t settings < <(tb_runner_args)
  "$TB_RUNNER" --single-run --tool-name "$ONOFF_TOOL" "${settings[@]}" -- echo "$(tb_now) $*" \
    >/dev/null 2>&1
}
