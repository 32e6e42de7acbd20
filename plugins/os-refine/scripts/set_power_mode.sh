#!/usr/bin/env bash
# Switches to one NVIDIA power mode: set_power_mode.sh ID
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

id=${1-}
if ! ks_is_uint "$id" || ! ks_nv_modes | awk -v id="$id" '$1 == id + 0 { f = 1 } END { exit !f }'; then
  ks_warn "unknown power mode [$id]"
  exit 2
fi
nvpmodel -m "$((10#$id))" </dev/null
