#!/usr/bin/env bash
# Sets the shutdown countdown of the user running it:
#   bsdr_set.sh 1 SECONDS   applications get SECONDS (1..3600) to end, then are stopped
#   bsdr_set.sh 0 [...]     back to the system default
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

state=${1-} seconds=${2-}
ks_switch "$state" || exit 2
if [ "$state" = 1 ]; then
  if ! ks_is_uint "$seconds" 3600 || [ "$((10#$seconds))" -lt 1 ]; then
    ks_warn "countdown [$seconds] is out of range"
    exit 2
  fi
  printf '# Written by Kestrum: shutdown countdown\n[Manager]\nDefaultTimeoutStopSec=%s\n' "$((10#$seconds))" |
    ks_write_file "$(ks_bsdr_conf)" || exit 1
else
  ks_remove_file "$(ks_bsdr_conf)"
fi
ks_bsdr_apply || ks_warn "takes effect at the next log-on"
