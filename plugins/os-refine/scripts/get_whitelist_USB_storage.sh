#!/usr/bin/env bash
# Prints "true" when the USB device class USB_storage is allowed.
KS_USB_CLASS=USB_storage exec "$(dirname "$0")/get_whitelist_class.sh"
