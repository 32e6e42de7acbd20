#!/usr/bin/env bash
# Allows or blocks the USB device class Wireless_Keyboard_Mouse: whitelist_Wireless_Keyboard_Mouse.sh allow|block
KS_USB_CLASS=Wireless_Keyboard_Mouse exec "$(dirname "$0")/whitelist_class.sh" "$@"
