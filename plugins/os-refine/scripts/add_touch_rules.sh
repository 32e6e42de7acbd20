#!/usr/bin/env bash
# Puts the rule allowing or blocking the touch screen first in the USB rules:
#   add_touch_rules.sh allow|block   prints "true" when the rule is in place.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

case ${1-} in allow | block) ;; *) ks_warn "expected allow or block"; echo false; exit 2 ;; esac
ks_usb_ensure || { echo false; exit 1; }
if id=$(ks_usb_touch_id) && ks_usb_set touch.rule "$1 id $id" && ks_usb_rebuild; then
  echo true
else
  ks_warn "no touch screen identified (run touch_ID.sh)"
  echo false
fi
