#!/usr/bin/env bash
# Prints "true" when the USB device class Mouse is allowed.
KS_USB_CLASS=Mouse exec "$(dirname "$0")/get_whitelist_class.sh"
