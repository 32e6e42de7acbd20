#!/usr/bin/env bash
# Allows or blocks the USB device class Audio: whitelist_Audio.sh allow|block
KS_USB_CLASS=Audio exec "$(dirname "$0")/whitelist_class.sh" "$@"
