#!/usr/bin/env bash
# Removes a touch screen blocking rule left behind.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

ks_usb_ensure || exit 1
rule=$(cat "$KS_USB_DIR/touch.rule" 2>/dev/null)
if [[ $rule == block\ * ]]; then
  ks_remove_file "$KS_USB_DIR/touch.rule" && ks_usb_rebuild
fi
