#!/usr/bin/env bash
# Lifts the USB device restriction (the touch screen rule stays).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

ks_usb_ensure || exit 1
ks_usb_set mode off && ks_usb_rebuild
