#!/usr/bin/env bash
# Cold start of the console window to its first painted page, and its resident
# memory (window process plus WebKit's helper processes), under Xvfb.
# Usage: console_bench [CONSOLE_BINARY]   (default: the console beside this script)
set -u
console=$(realpath "${1:-$(dirname "$0")/console}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/console" "$work/config" "$work/fb"
cd "$work/console" || exit 1
Xvfb :77 -screen 0 1280x800x24 -fbdir "$work/fb" -nolisten tcp 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
painted() { [ "$(convert "xwd:$work/fb/Xvfb_screen0" -crop 960x680+0+0 -format '%k' info: 2>/dev/null)" -gt 2 ]; }
start=$(date +%s%N)
DISPLAY=:77 NO_AT_BRIDGE=1 "$console" >/dev/null 2>&1 &
pid=$!
until painted; do
  sleep 0.05
  kill -0 $pid 2>/dev/null || { echo "console ended early" >&2; exit 1; }
done
ms=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 2
rss=0
for p in $pid $(pgrep -P $pid); do
  kb=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null)
  rss=$((rss + ${kb:-0}))
done
kill $pid
wait $pid 2>/dev/null
echo "console cold start to first paint: ${ms} ms"
echo "console resident memory (window + web processes): $((rss / 1024)) MiB"
