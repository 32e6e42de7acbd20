#!/usr/bin/env bash
# Boot without (1) or with (0) a boot loader delay; prints "true" when applied.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

ks_energy_switch fast "${1-}"
