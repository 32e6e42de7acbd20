#!/usr/bin/env bash
# Prints "true" when USB devices are restricted (current devices or allow-list),
# or, while usbguard runs with rules we did not write (its package's
# first-install policy), when that daemon blocks any device.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

restricted() {
  if ks_usb_ours; then [ "$(ks_usb_mode)" != off ]; else ks_usb_enforcing; fi
}
ks_bool restricted
