#!/usr/bin/env bash
# Allows or blocks the USB device class Printer: whitelist_Printer.sh allow|block
KS_USB_CLASS=Printer exec "$(dirname "$0")/whitelist_class.sh" "$@"
