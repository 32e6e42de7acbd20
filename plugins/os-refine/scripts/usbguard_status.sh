#!/usr/bin/env bash
# Prints "true" when usbguard is running.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_bool systemctl is-active --quiet usbguard.service
