#!/usr/bin/env bash
# Hides desktop notification banners for the user running it (do not disturb).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_gsettings set org.gnome.desktop.notifications show-banners false
