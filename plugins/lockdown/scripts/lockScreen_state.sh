#!/usr/bin/env bash
# Prints "true" unless the screen lock is switched off for all desktop users.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_bool [ "$(ks_dconf_system_get org/gnome/desktop/screensaver lock-enabled 2>/dev/null)" != false ]
