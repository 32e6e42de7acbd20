#!/usr/bin/env bash
# Blocks the desktop's touch gestures for the user running it; prints "false"
# (gestures off) on success, "not available on this desktop" where GNOME Shell
# would not load the extension.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_session_bus
# shellcheck source=plugins/os-refine/scripts/kestrum-shell.sh
source "$(dirname "$0")/kestrum-shell.sh"
if ! ks_shell_supports "$(ks_scripts_dir)/$KS_GESTURE_EXT/metadata.json"; then
  echo "$KS_SHELL_UNAVAILABLE"
  exit 1
fi

src=$(ks_scripts_dir)/$KS_GESTURE_EXT
dest=${HOME:-$(ks_user_home "$(id -un)")}/.local/share/gnome-shell/extensions/$KS_GESTURE_EXT
if ! { mkdir -p "$dest" && cp "$src/metadata.json" "$src/extension.js" "$dest/"; }; then
  echo error
  exit 1
fi
mapfile -t enabled < <(ks_shell_extensions)
if ! printf '%s\n' "${enabled[@]}" | grep -qxF "$KS_GESTURE_EXT"; then
  ks_shell_extensions_set "${enabled[@]}" "$KS_GESTURE_EXT" || { echo error; exit 1; }
fi
ks_gsettings set org.gnome.shell disable-user-extensions false
if ks_shell_extensions | grep -qxF "$KS_GESTURE_EXT"; then echo false; else echo error; fi
