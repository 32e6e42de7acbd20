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

# The desktop user's session bus: a socket where the desktop has it
# (/run/user/UID/bus), which the gsettings and gnome-extensions stubs ask for.
uid=$(awk -F: -v u="$(cat "$root/var/lib/kestrum-sim/session-user")" '$1 == u { print $3 }' "$root/etc/passwd")
bus=$root/run/user/$uid
if [ ! -S "$bus/bus" ]; then
  mkdir -p "$bus" && chmod 700 "$bus"
  # Bound by its short name: the full path may be longer than a socket address takes.
  (cd "$bus" && python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("bus")')
fi

# The settings schemas of the desktop, compiled into the sysroot as on the
# device: the schema files of this machine's GNOME packages with the profile's
# vendor defaults (*.override); compiled once per set of inputs and cached.
schemas=$root/usr/share/glib-2.0/schemas
if [ ! -e "$schemas/gschemas.compiled" ]; then
  mkdir -p "$schemas"
  key=$({ ls -l --time-style=+%s /usr/share/glib-2.0/schemas/*.xml; cat "$schemas"/*.xml "$schemas"/*.override 2>/dev/null; } |
    sha1sum | cut -c1-16)
  cache=$sim/../build/sim/.schemas/$key
  if [ ! -e "$cache/gschemas.compiled" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-schemas.XXXXXX")
    cp /usr/share/glib-2.0/schemas/*.xml "$work/"
    # The profile's own schema files stand for the distribution's patched ones.
    cp "$schemas"/*.xml "$schemas"/*.override "$work/" 2>/dev/null || true
    glib-compile-schemas --strict "$work"
    mkdir -p "$cache"
    mv "$work/gschemas.compiled" "$cache/gschemas.compiled.$$" && mv "$cache/gschemas.compiled.$$" "$cache/gschemas.compiled"
    rm -rf "$work"
  fi
  cp "$cache/gschemas.compiled" "$schemas/"
fi

quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# Stub commands first on PATH, then the tripwires (sim/guard) of programs that
# change the machine and have no stub; drop an earlier copy so repeated evals
# do not pile up.
path=":${PATH:-/usr/bin:/bin}:"
path=${path//:$sim\/bin:/:}
path=${path//:$sim\/guard:/:}
path=${path#:}
path=${path%:}

printf 'export KESTRUM_SYSROOT=%s\n' "$(quote "$root")"
printf 'export KESTRUM_SIM_MACHINE=%s\n' "$(quote "$(cat "$root/var/lib/kestrum-sim/machine")")"
printf 'export PATH=%s\n' "$(quote "$sim/bin:$sim/guard:$path")"
printf 'export SUDO_USER=%s\n' "$(quote "$(cat "$root/var/lib/kestrum-sim/session-user")")"
