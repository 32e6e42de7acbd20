#!/usr/bin/env bash
# Prints the display setups of the board separated by blanks, or "false" when
# the board offers none.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-board.sh
source "$(dirname "$0")/kestrum-board.sh"

mapfile -t names < <(ks_display_setups | awk '{ print $1 }')
if [ ${#names[@]} -eq 0 ] || ! fw_printenv -n fdtfile >/dev/null 2>&1; then
  echo false
else
  echo "${names[*]}"
fi
