#!/usr/bin/env bash
# Prints "true" when hibernation is offered to the desktop user.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_bool ks_hibernate_allowed
