#!/usr/bin/env bash
# Prints the name of the display setup the boot loader starts with.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-board.sh
source "$(dirname "$0")/kestrum-board.sh"

current=$(fw_printenv -n fdtfile 2>/dev/null) || exit 0
ks_display_setups | awk -v dtb="$current" '$2 == dtb { print $1; exit }'
