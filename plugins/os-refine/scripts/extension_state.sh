#!/usr/bin/env bash
# Prints the touch gesture block of the user running it: "true" when gestures
# are blocked, "reboot" when the block waits for the desktop to restart, else "false".
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_session_bus
if ! ks_shell_extensions | grep -qxF "$KS_GESTURE_EXT"; then
  echo false
elif gnome-extensions info "$KS_GESTURE_EXT" 2>/dev/null | grep -Eq 'State: (ENABLED|ACTIVE)'; then
  echo true
else
  echo reboot
fi
