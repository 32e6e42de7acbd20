#!/usr/bin/env bash
# Finds the touch screen among the USB input devices and remembers its
# vendor:product for the touch rules; prints it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

id=$(awk '
  /^I:/ { bus = ""; vendor = ""; product = ""
    for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "Bus") bus = kv[2]; if (kv[1] == "Vendor") vendor = kv[2]; if (kv[1] == "Product") product = kv[2] } }
  /^N: Name=/ && bus == "0003" && tolower($0) ~ /touch/ { print vendor ":" product; exit }' \
  "$(ks_path /proc/bus/input/devices)" 2>/dev/null)
if [[ ! $id =~ ^[0-9a-f]{4}:[0-9a-f]{4}$ ]]; then
  ks_remove_file "$KS_USB_DIR/touch.id"
  ks_warn "no USB touch screen found"
  exit 1
fi
ks_usb_set touch.id "$id" && echo "$id"
