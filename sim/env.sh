#!/usr/bin/env bash
# Prints the environment of a simulated device, for `eval`:
#   eval "$(sim/env.sh [PROFILE] [STATE_DIR])"
# PROFILE: ubuntu-x86_64 (default), jetson-aarch64 or nxp-aarch64.
# STATE_DIR (default build/sim/PROFILE) receives a writable copy of the profile's
# seeded sysroot the first time; later calls keep the state that is there.
set -euo pipefail

sim=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
profile=${1:-ubuntu-x86_64}
case $profile in
  ubuntu-x86_64 | jetson-aarch64 | nxp-aarch64) ;;
  *) echo "sim/env.sh: unknown profile '$profile' (ubuntu-x86_64, jetson-aarch64, nxp-aarch64)" >&2; exit 2 ;;
esac
state=${2:-$sim/../build/sim/$profile}
mkdir -p "$state"
state=$(cd "$state" && pwd)
root=$state/sysroot

if [ ! -d "$root" ]; then
  seed=$(mktemp -d "$state/.seed.XXXXXX")
  cp -a "$sim/profiles/common/." "$seed/"
  cp -a "$sim/profiles/$profile/." "$seed/"
  find "$seed" -name .keep -delete
  mv "$seed" "$root"
fi
# The simulated USB stick that raw read/write tests may write to: a sparse file.
[ -e "$root/dev/sdb" ] || { mkdir -p "$root/dev" && truncate -s 64M "$root/dev/sdb"; }
# The simulated log stick's mount point, where logs are exported to.
mkdir -p "$root/media/$(cat "$root/var/lib/kestrum-sim/session-user")/KESTRUM"

quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# Stub commands first on PATH; drop an earlier copy so repeated evals do not pile up.
path=":${PATH:-/usr/bin:/bin}:"
path=${path//:$sim\/bin:/:}
path=${path#:}
path=${path%:}

printf 'export KESTRUM_SYSROOT=%s\n' "$(quote "$root")"
printf 'export KESTRUM_SIM_MACHINE=%s\n' "$(quote "$(cat "$root/var/lib/kestrum-sim/machine")")"
printf 'export PATH=%s\n' "$(quote "$sim/bin:$path")"
printf 'export SUDO_USER=%s\n' "$(quote "$(cat "$root/var/lib/kestrum-sim/session-user")")"
