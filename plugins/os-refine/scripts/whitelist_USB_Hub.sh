#!/usr/bin/env bash
# Allows or blocks the USB device class USB_Hub: whitelist_USB_Hub.sh allow|block
KS_USB_CLASS=USB_Hub exec "$(dirname "$0")/whitelist_class.sh" "$@"
