#!/usr/bin/env bash
# Takes one processor core online or offline: set_cpu_core.sh cpuN true|false
# prints "true" when the core is then in that state. The last online core stays.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/os-refine/scripts/kestrum-energy.sh
source "$(dirname "$0")/kestrum-energy.sh"

core=${1-} want=${2-}
online=$(ks_path "/sys/devices/system/cpu/$core/online")
if [[ ! $core =~ ^cpu[0-9]{1,4}$ ]] || [ ! -e "$online" ] || [[ $want != true && $want != false ]]; then
  ks_warn "refusing core [$core] state [$want]"
  echo false
  exit 2
fi
value=1
if [ "$want" = false ]; then
  value=0
  others=0
  while IFS= read -r d; do
    [ "${d##*/}" = "$core" ] && continue
    [ "$(cat "$d/online" 2>/dev/null || echo 1)" = 1 ] && others=$((others + 1))
  done < <(ks_cpu_cores)
  [ "$others" -gt 0 ] || { ks_warn "$core is the last online core"; echo false; exit 1; }
fi
printf '%s\n' "$value" >"$online" 2>/dev/null
done=$(ks_bool [ "$(cat "$online" 2>/dev/null)" = "$value" ])
# The choice holds after a restart too.
ks_energy_cores_boot || { ks_warn "cannot keep the core states for the next boot"; done=false; }
echo "$done"
