#!/usr/bin/env bash
# Prints "true" when the boot loader starts the system without a delay.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

ks_bool ks_energy_fast_on
