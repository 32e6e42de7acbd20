#!/usr/bin/env bash
# Restarts usbguard so that the rule file takes effect (and starts it at boot).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

systemctl enable usbguard.service >/dev/null 2>&1
systemctl restart usbguard.service
