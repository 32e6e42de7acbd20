#!/usr/bin/env bash
# Prints "true" when one USB device class is allowed:
#   get_whitelist_<class>.sh   (this file is the shared implementation)
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

class=${KS_USB_CLASS:-}
ks_usb_class_interfaces "$class" >/dev/null || { ks_warn "unknown device class [$class]"; echo false; exit 2; }
ks_bool ks_usb_class_allowed "$class"
