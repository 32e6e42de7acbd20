#!/usr/bin/env bash
# Makes the boot loader start with one display setup (takes effect at the next
# boot): set_display_mode.sh NAME   prints "true" when set.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-board.sh
source "$(dirname "$0")/kestrum-board.sh"

want=${1-}
dtb=$(ks_display_setups | awk -v n="$want" '$1 == n { print $2; exit }')
if [ -z "$want" ] || [ -z "$dtb" ]; then
  ks_warn "unknown display setup [$want]"
  echo false
  exit 2
fi
ks_fw_setenv fdtfile "$dtb" && [ "$(fw_printenv -n fdtfile 2>/dev/null)" = "$dtb" ] && echo true || echo false
