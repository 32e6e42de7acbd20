#!/usr/bin/env bash
# Restarts the machine 10 seconds after a kernel panic, now and after every boot.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_sysctl_persist kernel.panic 10
