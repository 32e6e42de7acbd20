#!/usr/bin/env bash
# Allows or blocks the USB device class USB_storage: whitelist_USB_storage.sh allow|block
KS_USB_CLASS=USB_storage exec "$(dirname "$0")/whitelist_class.sh" "$@"
