#!/usr/bin/env bash
# Prints the user logged on automatically, or "NoSet".
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_autologon_user || echo NoSet
