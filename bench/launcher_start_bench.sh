#!/usr/bin/env bash
# Start-up of the daemon launcher: the time from starting kestrumdeamon until
# the hub's plugins/list names all four plugins (general, osrefinement,
# lockdown, toolbench), on the simulated device, from a copy of the staged
# suite. Median of a few starts. Usage: bench/launcher_start_bench.sh BUILD_DIR
# Uses the staged tree (build/stage, or $KESTRUM_STAGE).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
stage=${KESTRUM_STAGE:-$top/build/stage}
runs=5
plugins=(general osrefinement lockdown toolbench)

if [ ! -x "$stage/kestrumdeamon" ]; then
  echo "no staged suite under $stage (make stage)"
  echo "BENCH launcher_start_s - no staged suite under $stage"
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-bench.XXXXXX")
. "$top/bench/staged_daemon.bash"
trap 'daemon_stop; rm -rf "$work"' EXIT
eval "$(bash "$top/sim/env.sh" ubuntu-x86_64 "$work/device")"

# listed PORT TOKEN -> success when plugins/list names every plugin. Notes in
# seen[] when each plugin was first listed, for the note on what took the time.
declare -A seen
listed() {
  local answer p all=0
  answer=$(curl -s -m 1 -H "X-Kestrum-Token: $2" "http://127.0.0.1:$1/api/v1/plugins/list") || return 1
  for p in "${plugins[@]}"; do
    if grep -q "\"$p\"" <<<"$answer"; then
      [ -n "${seen[$p]:-}" ] || seen[$p]=$((($(date +%s%N) - start) / 1000000))
    else
      all=1
    fi
  done
  return $all
}

# One copy for every start: the suite writes its port and token files and logs
# into its tree, which must not reach the staged files.
root=$work/root
cp -a "$stage" "$root"
times=()
declare -A firsts
for ((run = 0; run < runs; run++)); do
  seen=()
  start=$(date +%s%N)
  daemon_start "$root"
  ok=""
  # Polled often: the figure is at most one poll late.
  for _ in $(seq 3000); do
    kill -0 "$daemon" 2>/dev/null || break
    if daemon_address "$root" && listed "$port" "$token"; then
      ok=1
      break
    fi
    sleep 0.01
  done
  end=$(date +%s%N)
  daemon_stop
  if [ -z "$ok" ]; then
    echo "start $((run + 1)): the hub did not list all four plugins"
    echo "BENCH launcher_start_s - the hub did not list all four plugins within 30 s"
    exit 1
  fi
  times+=($(((end - start) / 1000000)))
  for p in "${plugins[@]}"; do firsts[$p]+="${seen[$p]} "; done
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
echo "launcher start until plugins/list names all four: median ${median} ms over $runs starts ($sorted ms)"
echo "BENCH launcher_start_s $(awk -v m="$median" 'BEGIN { printf "%.2f", m / 1000 }')"
# When each plugin was first listed (median over the starts): the launcher
# waits 1 s after the hub before it starts any plugin client.
listed_at=
for p in "${plugins[@]}"; do
  # shellcheck disable=SC2086
  ms=$(printf '%s\n' ${firsts[$p]} | sort -n | sed -n "$((runs / 2 + 1))p")
  listed_at+="${listed_at:+, }$p $(awk -v m="$ms" 'BEGIN { printf "%.2f", m / 1000 }') s"
done
echo "BENCH-NOTE launcher_start_s first listed after: $listed_at; of that, 1 s is the launcher's wait between the hub and the plugin clients, the rest the start of the hub, of the clients and of their connections (the agent announces osrefinement, lockdown and toolbench while its feature libraries still initialise)"
