# shellcheck shell=bash
# The staged hub, agent and genplug on a simulated device, for the kestrumctl
# tests: a private copy of the install tree on ports the OS reports free.
#
# suite_start PROFILE DIR: starts the suite of the copy DIR/root over a simulated
#   device in DIR/sim, and waits until both plugin clients are listed. Sets
#   SUITE_ROOT, SUITE_SYSROOT and SUITE_PORT (exported) and keeps the pids in
#   DIR/pids; exports the simulator's environment (the agent runs in it).
#   A shell function suite_configure, when defined, runs with DIR/root before
#   the programs start (to write settings into the copy's config/).
#   SUITE_REQUEST_TIMEOUT, when set, is the hub's request time budget in seconds.
# suite_stop: ends the programs suite_start started (their process groups).
# ctl ARGS...: runs the copy's kestrumctl.

KESTRUM_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# free_port: a loopback port nothing listens on right now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

suite_start() {
  local profile=$1 dir=$2 ws program exe
  mkdir -p "$dir"
  SUITE_ROOT=$dir/root
  cp -al "$KESTRUM_STAGE" "$SUITE_ROOT" 2>/dev/null || cp -a "$KESTRUM_STAGE" "$SUITE_ROOT"
  rm -f "$SUITE_ROOT/config/hub.token"
  SUITE_PORT=$(free_port)
  ws=$(free_port)
  while [ "$ws" = "$SUITE_PORT" ]; do ws=$(free_port); done
  printf -- '---\nnetwork:\n    http_port: %s\n    websocket_port: %s\n' "$SUITE_PORT" "$ws" \
    >"$SUITE_ROOT/config/interface.yaml"
  if declare -F suite_configure >/dev/null; then suite_configure "$SUITE_ROOT"; fi
  # SUITE_REQUEST_TIMEOUT: the request time budget in seconds (else the default).
  [ -z "${SUITE_REQUEST_TIMEOUT:-}" ] ||
    printf 'request_timeout_seconds: %s\n' "$SUITE_REQUEST_TIMEOUT" >>"$SUITE_ROOT/config/interface.yaml"
  eval "$("$KESTRUM_TOP/sim/env.sh" "$profile" "$dir/sim")"
  export KESTRUM_SYSROOT KESTRUM_SIM_MACHINE PATH SUDO_USER
  SUITE_SYSROOT=$KESTRUM_SYSROOT
  export SUITE_ROOT SUITE_SYSROOT SUITE_PORT SUITE_DIR=$dir
  : >"$dir/pids"
  for program in hub/kestrum-hub plugins/osrefinement/agent plugins/genplug/genplug; do
    exe=$SUITE_ROOT/$program
    # Each program in its own group (as the launchers start them), so that
    # suite_stop ends its children too.
    (cd "$(dirname "$exe")" && exec setsid "$exe") >>"$dir/$(basename "$exe").log" 2>&1 &
    echo "$!" >>"$dir/pids"
    if [ "$program" = hub/kestrum-hub ]; then
      local _
      for _ in $(seq 300); do
        [ -s "$SUITE_ROOT/config/hub.token" ] && ctl status >/dev/null 2>&1 && break
        sleep 0.1
      done
    fi
  done
  local _
  for _ in $(seq 300); do
    ctl status --json 2>/dev/null | jq -e '.plugins | any(. == "general") and any(. == "osrefinement") and any(. == "lockdown")' \
      >/dev/null && return 0
    sleep 0.1
  done
  echo "the suite did not come up; hub log:" >&2
  cat "$dir/kestrum-hub.log" >&2
  return 1
}

suite_stop() {
  local pid
  [ -f "${SUITE_DIR:-}/pids" ] || return 0
  while read -r pid; do
    # A program that already ended has nothing left to stop.
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done <"$SUITE_DIR/pids"
  while read -r pid; do
    wait "$pid" 2>/dev/null || true
  done <"$SUITE_DIR/pids"
  rm -f "$SUITE_DIR/pids"
  return 0
}

# sysroot_digest: a fingerprint of the whole simulated device, to show that a
# dry run changed nothing. The change journal's database is the suite's own
# record, not a setting: SQLite rewrites its WAL and shared-memory files as it
# reads and checkpoints, so they are left out.
sysroot_digest() {
  (cd "$SUITE_SYSROOT" && find . -type f ! -path './var/lib/kestrum/journal.db*' -print0 | sort -z |
    xargs -0 sha1sum | sha1sum)
}

ctl() { "$SUITE_ROOT/bin/kestrumctl" "$@"; }
