#!/usr/bin/env bash
# Prints "true" when the USB device class Audio is allowed.
KS_USB_CLASS=Audio exec "$(dirname "$0")/get_whitelist_class.sh"
