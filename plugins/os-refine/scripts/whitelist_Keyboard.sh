#!/usr/bin/env bash
# Allows or blocks the USB device class Keyboard: whitelist_Keyboard.sh allow|block
KS_USB_CLASS=Keyboard exec "$(dirname "$0")/whitelist_class.sh" "$@"
