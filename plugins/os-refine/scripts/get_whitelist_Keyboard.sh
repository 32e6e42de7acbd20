#!/usr/bin/env bash
# Prints "true" when the USB device class Keyboard is allowed.
KS_USB_CLASS=Keyboard exec "$(dirname "$0")/get_whitelist_class.sh"
