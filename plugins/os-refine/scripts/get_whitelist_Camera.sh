#!/usr/bin/env bash
# Prints "true" when the USB device class Camera is allowed.
KS_USB_CLASS=Camera exec "$(dirname "$0")/get_whitelist_class.sh"
