#!/usr/bin/env bash
# Allows or blocks the USB device class Camera: whitelist_Camera.sh allow|block
KS_USB_CLASS=Camera exec "$(dirname "$0")/whitelist_class.sh" "$@"
