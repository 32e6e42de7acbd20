#!/usr/bin/env bash
# Switches every energy saving on (1) or off (0); prints "true" when all applied.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

ks_switch "${1-}" || { echo false; exit 2; }
result=true
for name in sleep mode display; do
  [ "$(ks_energy_switch "$name" "$1")" = true ] || result=false
done
echo "$result"
