#!/usr/bin/env bash
# Allows or blocks one USB device class on the allow-list:
#   whitelist_<class>.sh allow|block   (this file is the shared implementation)
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

class=${KS_USB_CLASS:-}
action=${1-}
ks_usb_class_interfaces "$class" >/dev/null || { ks_warn "unknown device class [$class]"; exit 2; }
case $action in allow | block) ;; *) ks_warn "expected allow or block, got [$action]"; exit 2 ;; esac
ks_usb_ensure || exit 1
ks_usb_set "classes/$class" "$action" && ks_usb_set mode whitelist && ks_usb_rebuild
