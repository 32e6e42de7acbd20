#!/usr/bin/env bash
# Switches the display off after 10 idle minutes (1) or never (0); prints "true" when applied.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

ks_energy_switch display "${1-}"
