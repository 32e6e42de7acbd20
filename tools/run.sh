#!/usr/bin/env bash
# Starts the staged suite on a simulated device, in the foreground.
# Usage: tools/run.sh STAGE PROFILE
# With a display (and a staged console) the session launcher opens the console
# window; otherwise the daemon launcher runs the hub and plugin clients and the
# UI address is printed for any browser. Ctrl-C stops everything.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
stage=$(cd "${1:?usage: tools/run.sh STAGE PROFILE}" && pwd)
profile=${2:-ubuntu-x86_64}

if [ -f "$top/sim/env.sh" ]; then
  eval "$(bash "$top/sim/env.sh" "$profile")"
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

"$stage/$launcher" &
pid=$!
trap 'kill -INT "$pid" 2>/dev/null || true' INT TERM

# stage_processes: pids of processes running a program from the stage.
stage_processes() {
  local exe p
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case $exe in "$stage"/*) echo "${p#/proc/}" ;; esac
  done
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

# The children were sent SIGINT; give them a moment, then end what is left.
for _ in $(seq 50); do
  [ -z "$(stage_processes)" ] && exit "$status"
  sleep 0.1
done
left=$(stage_processes)
if [ -n "$left" ]; then
  echo "make run: ending what did not stop: $(echo "$left" | tr '\n' ' ')" >&2
  # shellcheck disable=SC2086 # one pid per word
  kill -KILL $left 2>/dev/null || true
fi
exit "$status"
