#!/usr/bin/env bash
# Keeps the crash screen after a kernel panic (no automatic restart).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_sysctl_persist kernel.panic 0
