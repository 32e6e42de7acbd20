#!/usr/bin/env bash
# Our round trip and idle memory beside Cockpit's, measured in one run:
# HTTP > hub > agent "version" against Cockpit's WebSocket > cockpit-ws >
# cockpit-bridge "echo" channel (one client, sequential, p50), and the PSS of
# hub + agent against cockpit-ws + cockpit-bridge once both sides are idle.
# Installs Debian's cockpit-ws and cockpit-bridge when they are missing: only
# this benchmark needs them. Usage: bench/cockpit_bench.sh BUILD_DIR
# Uses the staged tree (build/stage, or $KESTRUM_STAGE).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
stage=${KESTRUM_STAGE:-$top/build/stage}
cockpit_ws=/usr/lib/cockpit/cockpit-ws

unmeasured() {
  echo "$1"
  echo "BENCH cockpit_roundtrip_ratio - $1"
  echo "BENCH cockpit_idle_pss_ratio - $1"
  exit 1
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ! -x "$stage/kestrumdeamon" ]; then
  unmeasured "no staged suite under $stage (make stage)"
fi
if [ ! -x "$cockpit_ws" ] || ! command -v cockpit-bridge >/dev/null; then
  echo "installing cockpit-ws and cockpit-bridge for this benchmark"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    cockpit-ws cockpit-bridge >/dev/null ||
    unmeasured "cockpit-ws and cockpit-bridge could not be installed with apt-get"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cockpit-bench.XXXXXX")
. "$top/bench/staged_daemon.bash"
cockpit=
stop() {
  if [ -n "$cockpit" ]; then
    kill -TERM "$cockpit" 2>/dev/null
    wait "$cockpit" 2>/dev/null
  fi
  daemon_stop
  rm -rf "$work"
}
trap stop EXIT
eval "$(bash "$top/sim/env.sh" ubuntu-x86_64 "$work/device")"

# Our side: the staged suite from a copy (it writes its port, token and logs
# into its tree), on the simulated device.
root=$work/root
cp -a "$stage" "$root"
daemon_start "$root"
for _ in $(seq 600); do
  if daemon_address "$root" && curl -sf -m 1 -H "X-Kestrum-Token: $token" \
    "http://127.0.0.1:$port/api/v1/osrefinement/version" >/dev/null; then
    break
  fi
  sleep 0.05
done
[ -n "$token" ] || unmeasured "the staged suite did not start"
# named NAME: the daemon's descendant of that name (each in its own group).
named() {
  local pid
  for pid in $(descendants "$daemon"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && echo "$pid" && return
  done
}
descendants() {
  local p
  echo "$1"
  for p in $(pgrep -P "$1"); do descendants "$p"; done
}
hub=$(named kestrum-hub)
agent=$(named agent)
{ [ -n "$hub" ] && [ -n "$agent" ]; } || unmeasured "the hub or the agent of the staged suite is not running"

# Cockpit's side on a free loopback port: the kernel picks one for a moment.
cport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$cockpit_ws" --local-session=cockpit-bridge --port "$cport" --address 127.0.0.1 >"$work/cockpit.log" 2>&1 &
cockpit=$!
for _ in $(seq 200); do
  curl -s -o /dev/null -m 1 "http://127.0.0.1:$cport/" && break
  sleep 0.05
done

figures=$(python3 "$top/bench/cockpit_compare.py" "$port" "$token" "$hub,$agent" "$cport" "$cockpit") ||
  unmeasured "the round trips failed: $figures"
echo "$figures"
figure() { sed -nE "s/^$1 (.*)/\1/p" <<<"$figures"; }
ours=$(figure ours_p50_us) theirs=$(figure cockpit_p50_us)
our_pss=$(figure ours_pss_kib) their_pss=$(figure cockpit_pss_kib)
echo "round trip p50: hub > agent version ${ours} us, cockpit-ws > cockpit-bridge echo ${theirs} us"
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
echo "idle PSS: hub + agent $(mib "$our_pss") MiB, $(figure cockpit_processes) $(mib "$their_pss") MiB"
echo "not counted: the session helpers cockpit-bridge started, $(figure cockpit_helpers)"
local=$(figure hub_local_p50_us)
echo "hub-local answer (plugin list) p50 ${local} us: forwarding to the agent and back adds $(awk -v a="$ours" -v b="$local" 'BEGIN { printf "%.1f", a - b }') us"
echo "BENCH-NOTE cockpit_roundtrip_ratio p50 ${ours} us against ${theirs} us; the hub answering by itself takes ${local} us, so forwarding to the agent and back costs $(awk -v a="$ours" -v b="$local" 'BEGIN { printf "%.0f", a - b }') us of it"
echo "BENCH cockpit_roundtrip_ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
echo "BENCH-NOTE cockpit_idle_pss_ratio hub $(figure hub_pss_kib) KiB + agent $(figure agent_pss_kib) KiB against cockpit-ws + cockpit-bridge $their_pss KiB"
echo "BENCH cockpit_idle_pss_ratio $(awk -v a="$our_pss" -v b="$their_pss" 'BEGIN { printf "%.2f", a / b }')"
