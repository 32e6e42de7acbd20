#!/usr/bin/env bash
# Cold start of the console window to its first painted page, and its memory
# (window process plus WebKit's helper processes: resident and proportional
# set size), under its own Xvfb on a free display.
# Usage: console_bench [CONSOLE_BINARY]   (default: the console beside this script)
set -u
console=$(realpath "${1:-$(dirname "$0")/console}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/console" "$work/config" "$work/fb"
cd "$work/console" || exit 1
# Xvfb picks a free display itself and writes its number to the descriptor.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -fbdir "$work/fb" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
display=
read -r -t 10 display <"$work/display"
if [ -z "$display" ]; then
  echo "Xvfb did not start"
  echo "BENCH console_pss_mib - Xvfb did not start"
  exit 1
fi
painted() { [ "$(convert "xwd:$work/fb/Xvfb_screen0" -crop 960x680+0+0 -format '%k' info: 2>/dev/null)" -gt 2 ]; }
start=$(date +%s%N)
DISPLAY=:$display NO_AT_BRIDGE=1 "$console" >/dev/null 2>&1 &
pid=$!
until painted; do
  sleep 0.05
  kill -0 $pid 2>/dev/null || {
    echo "console ended early" >&2
    echo "BENCH console_pss_mib - the console window ended before it painted"
    exit 1
  }
done
ms=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 2
# descendants PID: the pid and every process below it (WebKit's web and network
# processes may sit below a sandbox helper).
descendants() {
  local p
  echo "$1"
  for p in $(pgrep -P "$1"); do descendants "$p"; done
}
rss=0
pss=0
each=
for p in $(descendants $pid); do
  kb=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null)
  rss=$((rss + ${kb:-0}))
  kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
  pss=$((pss + ${kb:-0}))
  each+="$(cat "/proc/$p/comm" 2>/dev/null) $((${kb:-0} / 1024)) MiB, "
done
kill $pid
wait $pid 2>/dev/null
echo "console cold start to first paint: ${ms} ms"
echo "console memory (window + web processes): PSS $((pss / 1024)) MiB, sum of RSS $((rss / 1024)) MiB"
echo "BENCH console_pss_mib $((pss / 1024))"
echo "BENCH-NOTE console_pss_mib PSS by process: ${each%, }"
