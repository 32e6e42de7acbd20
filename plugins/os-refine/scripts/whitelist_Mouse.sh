#!/usr/bin/env bash
# Allows or blocks the USB device class Mouse: whitelist_Mouse.sh allow|block
KS_USB_CLASS=Mouse exec "$(dirname "$0")/whitelist_class.sh" "$@"
