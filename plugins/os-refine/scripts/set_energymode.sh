#!/usr/bin/env bash
# Power-saving (1) or performance (0) processor governor; prints "true" when applied.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

ks_energy_switch mode "${1-}"
