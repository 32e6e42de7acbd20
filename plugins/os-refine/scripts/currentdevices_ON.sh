#!/usr/bin/env bash
# Allows only the USB devices attached now.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

ks_usb_ensure || exit 1
policy=$(usbguard generate-policy) || { ks_warn "usbguard generate-policy failed"; exit 1; }
[ -n "$policy" ] || { ks_warn "usbguard reported no devices"; exit 1; }
printf '%s\n' "$policy" | ks_write_file "$KS_USB_DIR/current.rules" 0600 &&
  ks_usb_set mode current && ks_usb_rebuild
