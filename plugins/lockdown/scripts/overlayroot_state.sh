#!/usr/bin/env bash
# Prints "true" when the RAM overlay write filter is set for the root disk.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

filtered() { [[ $(ks_conf_get "$(ks_overlayroot_conf)" overlayroot 2>/dev/null) == tmpfs* ]]; }
ks_bool filtered
