#!/usr/bin/env bash
# Destructive raw read/write test of a USB-attached storage device.
# Actions: devices (USB disks only), run {"device_id","size_mb","loops",
# "confirm_destructive": true}, stop {"device_id"}, state {"device_id"}.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../raw-test.sh
. "$(dirname "$0")/../raw-test.sh"

raw_main usb_rw 1 "${1-}" "${2-}"
