#!/usr/bin/env bash
# Boot logo state. On 64-bit Arm: prints the logo shown at boot as a data URL
# (or its file when too large), nothing when no logo is set. Elsewhere: prints
# "true" when the graphical boot splash is on.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

theme=$(ks_plymouth_theme)
if [ "$(uname -m)" = aarch64 ]; then
  logo=$(ks_path "$KS_LOGO_DIR/logo.png")
  [ "$theme" = "$KS_LOGO_THEME" ] && [ -r "$logo" ] || exit 0
  # The caller keeps 20480 bytes: inline the picture while it fits.
  if [ "$(stat -c %s "$logo")" -le 14000 ]; then
    printf 'data:image/png;base64,%s\n' "$(base64 -w0 "$logo")"
  else
    printf '%s\n' "$KS_LOGO_DIR/logo.png"
  fi
  exit 0
fi
splash() { ks_grub_cmdline_has splash && [ -n "$theme" ] && [ "$theme" != text ] && [ "$theme" != details ]; }
ks_bool splash
