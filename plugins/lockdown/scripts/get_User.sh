#!/usr/bin/env bash
# Prints the desktop user the agent acts for.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

user=${SUDO_USER:-}
ks_is_login_user "$user" || user=$(ks_desktop_user)
printf '%s\n' "$user"
