#!/usr/bin/env bash
# Shows desktop notification banners for the user running it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_gsettings set org.gnome.desktop.notifications show-banners true
