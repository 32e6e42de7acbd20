#!/usr/bin/env bash
# Prints the shutdown countdown of the user running it, in seconds.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_ini_get "$(ks_bsdr_conf)" Manager DefaultTimeoutStopSec 2>/dev/null | tr -dc '0-9'
echo
