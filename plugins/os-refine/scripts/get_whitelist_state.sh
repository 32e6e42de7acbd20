#!/usr/bin/env bash
# Prints "true" when the USB allow-list by device class is enforced.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

ks_bool [ "$(ks_usb_mode)" = whitelist ]
