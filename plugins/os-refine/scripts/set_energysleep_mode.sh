#!/usr/bin/env bash
# Allows (1) or forbids (0) system sleep; prints "true" when applied.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

ks_energy_switch sleep "${1-}"
