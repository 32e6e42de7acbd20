#!/usr/bin/env bash
# Starts the staged suite on a simulated device, in the foreground.
# Usage: tools/run.sh STAGE PROFILE [STATE_DIR]
# With a display (and a staged console) the session launcher opens the console
# window; otherwise the daemon launcher runs the hub and plugin clients and the
# UI address is printed for any browser. Ctrl-C stops everything, detached
# Toolbench jobs of this run included. STATE_DIR holds the simulated device
# (default build/sim/PROFILE).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
stage=$(cd "${1:?usage: tools/run.sh STAGE PROFILE}" && pwd)
profile=${2:-ubuntu-x86_64}

if [ -f "$top/sim/env.sh" ]; then
  eval "$(bash "$top/sim/env.sh" "$profile" ${3:+"$3"})"
else
  # No simulator yet: an empty sysroot keeps the scripts off this machine's files.
  echo "make run: no simulator (sim/env.sh) yet; running with an empty sysroot" >&2
  mkdir -p "$top/build/sim/empty"
  export KESTRUM_SYSROOT=$top/build/sim/empty
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$stage/console/console" ]; then
  launcher=kestrumlauncher
else
  launcher=kestrumdeamon
fi
if [ ! -x "$stage/$launcher" ]; then
  echo "make run: $stage/$launcher is not built" >&2
  exit 1
fi

# Files of the previous run must not be mistaken for this one's.
rm -f "$stage/config/interface.yaml" "$stage/config/hub.token"

# Every process this run starts inherits the tag, detached Toolbench jobs
# (which leave the launcher's process groups on purpose) included, so that
# they can be found at the end. Only the launcher gets it, not this script.
tag=$$.$(date +%s%N)
KESTRUM_SIM_RUN=$tag "$stage/$launcher" &
pid=$!
trap 'kill -INT "$pid" 2>/dev/null || true' INT TERM

# suite_processes: pids of processes running a program from the stage or
# started by this run.
suite_processes() {
  {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$stage/*" 2>/dev/null
    grep -lsxz "KESTRUM_SIM_RUN=$tag" /proc/[0-9]*/environ
  } | cut -d/ -f3 | sort -un || true # processes come and go while this reads
}

# wait_suite_gone TENTHS -> success once nothing of the suite is left.
wait_suite_gone() {
  local _
  for _ in $(seq "$1"); do
    [ -z "$(suite_processes)" ] && return 0
    sleep 0.1
  done
  return 1
}

# Tell where the UI is once the hub is up with its token.
if [ "$launcher" = kestrumdeamon ]; then
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || break
    if [ -s "$stage/config/hub.token" ] && [ -s "$stage/config/interface.yaml" ]; then
      port=$(sed -nE 's/^ +http_port: *([0-9]+).*/\1/p' "$stage/config/interface.yaml")
      printf '\nKestrum UI (no display here): http://127.0.0.1:%s/#token=%s\nCtrl-C stops the suite.\n\n' \
        "$port" "$(cat "$stage/config/hub.token")"
      break
    fi
    sleep 0.2
  done
fi

status=0
while kill -0 "$pid" 2>/dev/null; do
  wait "$pid" || status=$?
done

# The launcher's children were sent SIGINT and have had their time. What is
# left is detached work: each Toolbench job leads a session of its own and,
# told by SIGTERM, stops its command through the log runner and records the
# stop. Tell the leaders, give them a moment, then end what is left.
left=$(suite_processes)
if [ -n "$left" ]; then
  leaders=$(ps -o pid=,sid= -p "$(paste -sd, <<<"$left")" | awk '$1 == $2 { print $1 }' || true)
  echo "make run: stopping the jobs this run started: $(echo "${leaders:-$left}" | tr '\n' ' ')" >&2
  # shellcheck disable=SC2086 # one pid per word
  kill -TERM ${leaders:-$left} 2>/dev/null || true
  if ! wait_suite_gone 50; then
    left=$(suite_processes)
    echo "make run: ending what did not stop: $(echo "$left" | tr '\n' ' ')" >&2
    # shellcheck disable=SC2086 # one pid per word
    kill -KILL $left 2>/dev/null || true
  fi
fi
exit "$status"
