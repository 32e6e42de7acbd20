#!/usr/bin/env bash
# Prints the regular user accounts separated by blanks.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

mapfile -t users < <(ks_login_users)
echo "${users[*]}"
