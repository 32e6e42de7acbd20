#!/usr/bin/env bash
# Prints "true" unless the touch screen is blocked.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

rule=$(cat "$KS_USB_DIR/touch.rule" 2>/dev/null)
ks_bool [ "${rule%% *}" != block ]
