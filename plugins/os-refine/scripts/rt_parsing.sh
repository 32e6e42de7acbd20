#!/usr/bin/env bash
# Turns a cyclictest histogram file into the benchmark result JSON:
#   rt_parsing.sh HISTFILE > RESULT
# {"avg":..,"histogram":{"points":["latency,count",..]},"max":..,"min":..,
#  "overflows":..,"param":{"threads":..},"total":..} (latencies in microseconds).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

hist=${1-}
if [ ! -f "$hist" ] || [ ! -r "$hist" ]; then
  ks_warn "no histogram file [$hist]"
  exit 1
fi
awk '
  function num(s) { sub(/^0+/, "", s); return s == "" ? 0 : s + 0 }
  # "# Name: v1 v2 ..." -> the values, one per measuring thread
  function values(line, out,   n, i, parts) {
    sub(/^# [^:]*:[ \t]*/, "", line); n = split(line, parts, /[ \t]+/)
    for (i = 1; i <= n; i++) out[i] = num(parts[i]); return n
  }
  /^[0-9]+([ \t]+[0-9]+)+[ \t]*$/ {
    c = 0; for (i = 2; i <= NF; i++) c += num($i)
    threads = NF - 1
    if (c > 0) points = points (points == "" ? "" : ",") "\"" num($1) "," c "\""
    rows++; next
  }
  /^# Total:/ { n = values($0, v); for (i = 1; i <= n; i++) total += v[i]; next }
  /^# Min Latencies:/ { n = values($0, v); for (i = 1; i <= n; i++) if (!havemin || v[i] < min) { min = v[i]; havemin = 1 }; next }
  /^# Max Latencies:/ { n = values($0, v); for (i = 1; i <= n; i++) if (v[i] > max) max = v[i]; next }
  /^# Avg Latencies:/ { n = values($0, v); s = 0; for (i = 1; i <= n; i++) s += v[i]; avg = n ? int(s / n + 0.5) : 0; next }
  /^# Histogram Overflows:/ { n = values($0, v); for (i = 1; i <= n; i++) overflows += v[i]; next }
  END {
    if (!rows) { print "rt_parsing.sh: no histogram rows" > "/dev/stderr"; exit 1 }
    printf "{\"avg\":%d,\"histogram\":{\"points\":[%s]},\"max\":%d,\"min\":%d,\"overflows\":%d,\"param\":{\"threads\":%d},\"total\":%d}\n",
      avg, points, max, min, overflows, threads, total
  }' "$hist"
