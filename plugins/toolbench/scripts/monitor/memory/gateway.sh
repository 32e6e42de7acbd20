#!/usr/bin/env bash
# Memory monitor from /proc/meminfo. Action: state.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

[ "${1-}" = state ] || { tb_refuse 404 "unknown action: ${1-}"; exit 0; }

awk '
  { kb[$1] = $2 }
  END {
    total = kb["MemTotal:"] / 1024
    avail = ("MemAvailable:" in kb ? kb["MemAvailable:"] : kb["MemFree:"] + kb["Buffers:"] + kb["Cached:"]) / 1024
    used = total - avail
    swap_total = kb["SwapTotal:"] / 1024; swap_used = swap_total - kb["SwapFree:"] / 1024
    printf "{\"status\":200,\"usage_percent\":%.1f,\"used_mb\":%.0f,\"total_mb\":%.0f,\"available_mb\":%.0f,\"swap_used_mb\":%.0f,\"swap_total_mb\":%.0f}\n",
      (total > 0 ? 100 * used / total : 0), used, total, avail, swap_used, swap_total
  }' "$(ks_path /proc/meminfo)" 2>/dev/null || printf '{"status":500,"message":"no /proc/meminfo"}\n'
