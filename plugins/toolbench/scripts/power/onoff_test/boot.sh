#!/usr/bin/env bash
# Run once per boot by kestrum-onoff-test.service while the on/off test is
# armed: counts the boot and arms the next power cycle, or marks the test
# "bypassed" with the reason when it cannot.
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=onoff-common.sh
. "$(dirname "$0")/onoff-common.sh"

state=$(onoff_state)
[ "$(jq -r .state <<<"$state")" = running ] || exit 0
state=$(tb_state_update "$ONOFF_TOOL" '.boot_count = ((.boot_count // 0) + 1) | .last_boot_at = $now' \
  --arg now "$(tb_now)")
onoff_log "boot $(jq -r .boot_count <<<"$state") counted"
if why=$(onoff_cannot_arm); then
  tb_state_update "$ONOFF_TOOL" '.state = "bypassed" | .result = "failed"
    | .message = "boot counted but the next power cycle could not be armed: " + $why' \
    --arg why "$why" >/dev/null
  exit 0
fi
# Each boot leaves the operator at least the stop window to stop the test.
wait=$(onoff_window "$(jq -r .poweroff_delay_sec <<<"$state")")
onoff_arm "$wait" >/dev/null
tb_state_update "$ONOFF_TOOL" '.message = "boot \(.boot_count) counted; powering off at \(.poweroff_at): stop the test before then to keep the device on"' >/dev/null
