#!/usr/bin/env bash
# Prints the shutdown countdown state of the user running it: "0" off, "1" on,
# "2" set but waiting for the next log-on.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

if [ -e "$(ks_bsdr_pending)" ] && ! ks_bsdr_apply; then
  echo 2
elif [ -e "$(ks_bsdr_conf)" ]; then
  echo 1
else
  echo 0
fi
