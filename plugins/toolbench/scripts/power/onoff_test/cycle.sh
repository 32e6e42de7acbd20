#!/usr/bin/env bash
# The on/off test's countdown: after DELAY seconds, if the test is still
# armed, set the RTC wake-up alarm and power the device off.
# Usage: cycle.sh DELAY
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=onoff-common.sh
. "$(dirname "$0")/onoff-common.sh"

sleep "$1"
[ "$(onoff_state | jq -r .state)" = running ] || exit 0
mapfile -t settings < <(tb_runner_args)
if "$TB_RUNNER" --single-run --tool-name "$ONOFF_TOOL" "${settings[@]}" -- \
  rtcwake -m no -s "$ONOFF_WAKE_SEC"; then
  onoff_log "powering off; the RTC alarm starts the device in $ONOFF_WAKE_SEC s"
  "$TB_RUNNER" --single-run --tool-name "$ONOFF_TOOL" "${settings[@]}" -- systemctl poweroff
else
  tb_state_update "$ONOFF_TOOL" '.state = "bypassed" | .result = "failed"
    | .message = "rtcwake could not set the wake-up alarm; the device was not powered off"' \
    >/dev/null
fi
