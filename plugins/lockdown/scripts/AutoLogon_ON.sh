#!/usr/bin/env bash
# Logs a user on automatically at boot: AutoLogon_ON.sh USER
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

user=${1-}
if ! ks_is_login_user "$user"; then
  ks_warn "not a regular user account [$user]"
  exit 2
fi
ks_autologon_set "$user"
