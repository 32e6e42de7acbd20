#!/usr/bin/env bash
# Prints the touch gesture block of the user running it: "true" when gestures
# are blocked, "reboot" when the block waits for the desktop to restart, else
# "false"; "not available on this desktop" where GNOME Shell would not load it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_session_bus
# shellcheck source=plugins/os-refine/scripts/kestrum-shell.sh
source "$(dirname "$0")/kestrum-shell.sh"
if ! ks_shell_supports "$(ks_scripts_dir)/$KS_GESTURE_EXT/metadata.json"; then
  echo "$KS_SHELL_UNAVAILABLE"
  exit 0
fi
if ! ks_shell_extensions | grep -qxF "$KS_GESTURE_EXT"; then
  echo false
elif gnome-extensions info "$KS_GESTURE_EXT" 2>/dev/null | grep -Eq 'State: (ENABLED|ACTIVE)'; then
  echo true
else
  echo reboot
fi
