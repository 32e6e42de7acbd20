#!/usr/bin/env bash
# Prints "true" when desktop notification banners are shown to the user running it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_bool [ "$(ks_gsettings get org.gnome.desktop.notifications show-banners 2>/dev/null)" = true ]
