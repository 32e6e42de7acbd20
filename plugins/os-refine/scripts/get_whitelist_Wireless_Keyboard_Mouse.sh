#!/usr/bin/env bash
# Prints "true" when the USB device class Wireless_Keyboard_Mouse is allowed.
KS_USB_CLASS=Wireless_Keyboard_Mouse exec "$(dirname "$0")/get_whitelist_class.sh"
