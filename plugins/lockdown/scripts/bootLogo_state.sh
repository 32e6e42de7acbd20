#!/usr/bin/env bash
# Boot logo state. On 64-bit Arm: prints the logo shown at boot as a data URL
# (or its file when too large), nothing when no logo is set. Elsewhere: prints
# "true" when the graphical boot splash is on (bootLogo_state.sh --detail: see
# below). On a device without plymouth: the reason.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

# Boards whose image boots without plymouth: why there is no boot logo.
if why=$(ks_boot_unsupported bootlogo); then
  printf '%s\n' "$why"
  exit 0
fi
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
# The switch reads what the next boot runs with; --detail prints active,
# pending, ending or off: the splash word on the running kernel's command line
# and in the boot menu's.
graphical() { [ -n "$theme" ] && [ "$theme" != text ] && [ "$theme" != details ]; }
if [ "${1-}" = --detail ]; then
  graphical && ks_cmdline_state splash || echo off
  exit 0
fi
splash() { ks_cmdline_pending splash && graphical; }
ks_bool splash
