# shellcheck shell=bash
# Shared by the simulator's stub commands. They keep their state inside the
# simulated sysroot and refuse to run without one, so a stub can never act on the
# host machine even when it ends up first on PATH by mistake.

SIM_NAME=${0##*/}
if [ -z "${KESTRUM_SYSROOT:-}" ] || [ ! -d "$KESTRUM_SYSROOT/var/lib/kestrum-sim" ]; then
  echo "$SIM_NAME (simulator): KESTRUM_SYSROOT does not name a simulated sysroot" >&2
  exit 1
fi
SIM_ROOT=${KESTRUM_SYSROOT%/}
SIM_STATE=$SIM_ROOT/var/lib/kestrum-sim
# The simulator's own folder (sim/), for the stubs' helpers.
# shellcheck disable=SC2034
SIM_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# A command the profile's device does not have answers as a shell does when it
# finds no such program (the stub only stands in the way of the host's own).
if grep -qxF "$SIM_NAME" "$SIM_STATE/absent-commands" 2>/dev/null; then
  echo "$SIM_NAME: command not found" >&2
  exit 127
fi

sim_fail() { echo "$SIM_NAME: $*" >&2; exit 1; }

# A slow device: a stub whose command line begins with KESTRUM_SIM_SLOW (such as
# "gsettings set") first waits KESTRUM_SIM_SLOW_S seconds (default 30).
if [ -n "${KESTRUM_SIM_SLOW:-}" ] && [[ "$SIM_NAME $*" == "$KESTRUM_SIM_SLOW"* ]]; then
  sleep "${KESTRUM_SIM_SLOW_S:-30}"
fi

# sim_user -> the user this process "runs as" (the sudo stub sets it).
sim_user() { printf '%s\n' "${KESTRUM_SIM_USER:-root}"; }

# sim_passwd USER FIELD -> one field (1-based) of USER's line in the sysroot's passwd.
sim_passwd() {
  awk -F: -v u="$1" -v f="$2" '$1 == u { print $f; found = 1; exit } END { exit !found }' "$SIM_ROOT/etc/passwd"
}

# sim_session_bus -> success when this process reaches the session bus of the
# user it runs as: DBUS_SESSION_BUS_ADDRESS, or like GLib $XDG_RUNTIME_DIR/bus,
# naming that user's socket. sudo resets both, as the real one does.
sim_session_bus() {
  local uid want addr=${DBUS_SESSION_BUS_ADDRESS:-}
  uid=$(sim_passwd "$(sim_user)" 3) || return 1
  want=$SIM_ROOT/run/user/$uid/bus
  if [ -z "$addr" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    addr=unix:path=$XDG_RUNTIME_DIR/bus
  fi
  [ "$addr" = "unix:path=$want" ] && [ -S "$want" ]
}

# sim_log LINE -> appends LINE to the record of privileged actions.
sim_log() { printf '%s\n' "$*" >>"$SIM_STATE/actions.log"; }

# sim_lines_del FILE LINE / sim_lines_add FILE LINE -> a set of lines kept in FILE.
sim_lines_del() {
  [ -e "$1" ] || return 0
  local tmp
  tmp=$(mktemp "$1.XXXXXX")
  grep -vxF -- "$2" "$1" >"$tmp" || true
  mv "$tmp" "$1"
}
sim_lines_add() {
  touch "$1"
  grep -qxF -- "$2" "$1" || printf '%s\n' "$2" >>"$1"
}

# sim_inside PATH -> fails unless PATH lies inside the simulated sysroot.
sim_inside() {
  case $1 in
    "$SIM_ROOT"/*) [[ $1 != *..* ]] || sim_fail "refusing $1" ;;
    *) sim_fail "refusing $1: outside the simulated sysroot" ;;
  esac
}

# sim_real CMD -> the next CMD on PATH after the simulator's own stubs.
sim_real() {
  local dir here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../bin" && pwd)
  local IFS=:
  for dir in $PATH; do
    [ "$dir" = "$here" ] && continue
    [ -x "$dir/$1" ] && { printf '%s\n' "$dir/$1"; return 0; }
  done
  return 1
}
