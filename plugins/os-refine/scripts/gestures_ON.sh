#!/usr/bin/env bash
# Gives the desktop's touch gestures back to the user running it; prints "true"
# (gestures on) on success.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_session_bus

mapfile -t keep < <(ks_shell_extensions | grep -vxF "$KS_GESTURE_EXT")
ks_shell_extensions_set "${keep[@]}" || { echo error; exit 1; }
if ks_shell_extensions | grep -qxF "$KS_GESTURE_EXT"; then echo error; else echo true; fi
