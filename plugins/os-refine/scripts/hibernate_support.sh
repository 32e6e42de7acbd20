#!/usr/bin/env bash
# Prints why this machine cannot hibernate (Secure Boot lockdown, no suspend to
# disk, no GRUB), or nothing when it can.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_hibernate_unsupported || true
