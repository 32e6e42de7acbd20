#!/usr/bin/env bash
# Prints "true" when the USB device class Printer is allowed.
KS_USB_CLASS=Printer exec "$(dirname "$0")/get_whitelist_class.sh"
