# shellcheck shell=bash
# Shared set-up of the bats files that run feature scripts on the simulator.
# sim_setup PROFILE: a fresh copy of the profile under $BATS_TEST_TMPDIR, its
# environment exported, and every feature script copied into $SCRIPTS (they keep
# data files beside themselves, so the source tree is never written).

load '/usr/lib/bats/bats-support/load'
load '/usr/lib/bats/bats-assert/load'

KESTRUM_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

sim_setup() {
  local profile=${1:-ubuntu-x86_64}
  eval "$("$KESTRUM_TOP/sim/env.sh" "$profile" "$BATS_TEST_TMPDIR/sim-$profile")"
  export KESTRUM_SYSROOT KESTRUM_SIM_MACHINE PATH SUDO_USER
  ROOT=$KESTRUM_SYSROOT
  SCRIPTS=$BATS_TEST_TMPDIR/scripts
  mkdir -p "$SCRIPTS"
  cp -a "$KESTRUM_TOP"/plugins/common/scripts/kestrum-common.sh "$KESTRUM_TOP"/plugins/common/scripts/kestrum-boot.sh \
    "$KESTRUM_TOP"/plugins/common/scripts/kestrum-journal.sh \
    "$KESTRUM_TOP"/plugins/os-refine/scripts/. "$KESTRUM_TOP"/plugins/lockdown/scripts/. "$SCRIPTS/"
  cp -a "$KESTRUM_TOP"/plugins/os-refine/scripts/system/. "$SCRIPTS/"
  rm -f "$SCRIPTS"/*.bats "$SCRIPTS"/CMakeLists.txt
  cd "$BATS_TEST_TMPDIR" || return 1
}

# as_root SCRIPT ARGS... / as_user SCRIPT ARGS...: the two ways the libraries run
# scripts ("sudo ./scripts/x.sh" and "sudo -u $SUDO_USER ./scripts/x.sh").
as_root() { sudo "$SCRIPTS/$1" "${@:2}"; }
as_user() { sudo -u "$SUDO_USER" "$SCRIPTS/$1" "${@:2}"; }

# actions: the record of privileged actions the stub commands took.
actions() { cat "$ROOT/var/lib/kestrum-sim/actions.log"; }

# sysroot_digest: a fingerprint of the whole simulated state, to show that a
# refused request changed nothing.
sysroot_digest() {
  (cd "$ROOT" && find . -type f -print0 | sort -z | xargs -0 sha1sum | sha1sum)
  (cd "$SCRIPTS" && find . -type f -print0 | sort -z | xargs -0 sha1sum | sha1sum)
}
