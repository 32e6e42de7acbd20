#!/usr/bin/env bash
# Stops logging a user on automatically.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_autologon_set ''
