#!/usr/bin/env bash
# Restarts usbguard so that the rule file takes effect (and starts it at boot).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-usb.sh
source "$(dirname "$0")/kestrum-usb.sh"

ks_usb_ensure || exit 1
# An allow-list may not leave the machine without keyboard, mouse or touch.
if ks_usb_locks_out_input; then
  ks_warn "refusing to block every input device: keyboards and mice stay allowed"
  ks_usb_set classes/Keyboard allow && ks_usb_set classes/Mouse allow && ks_usb_rebuild || exit 1
fi
# A rule usbguard cannot parse would stop the daemon; keep the running one.
if command -v usbguard-rule-parser >/dev/null && ! usbguard-rule-parser -f "$KS_USB_RULES" >/dev/null 2>&1; then
  ks_warn "$KS_USB_RULES holds a rule usbguard cannot parse; usbguard keeps its current rules"
  exit 1
fi
# Our rules decide for the machine's own USB controllers too. usbguard's
# default keeps a controller as it found it, and one whose driver came up after
# the daemon was blocked by the empty rule set of a fresh install: with it
# blocked, nothing behind it works whatever the rules allow.
ks_usb_daemon_set PresentControllerPolicy apply-policy || exit 1
systemctl enable usbguard.service >/dev/null 2>&1
systemctl restart usbguard.service
