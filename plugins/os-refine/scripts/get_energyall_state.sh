#!/usr/bin/env bash
# Prints "true" when every energy saving is on (sleep, governor, display).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

all_on() { ks_energy_sleep_on && ks_energy_mode_on && ks_energy_display_on; }
ks_bool all_on
