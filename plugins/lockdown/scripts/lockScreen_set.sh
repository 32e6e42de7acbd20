#!/usr/bin/env bash
# Switches the screen lock on (1) or off (0) for all desktop users.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_switch "${1-}" || exit 2
if [ "$1" = 1 ]; then
  ks_dconf_system org/gnome/desktop/screensaver lock-enabled &&
    ks_dconf_system org/gnome/desktop/lockdown disable-lock-screen
else
  ks_dconf_system org/gnome/desktop/screensaver lock-enabled false &&
    ks_dconf_system org/gnome/desktop/lockdown disable-lock-screen true
fi
