#!/usr/bin/env bash
# CPU monitor: total and per-core usage from two samples of /proc/stat, each
# core's frequency, limit and online flag, and whether the limit is lowered.
# Action: state. Built with awk alone: the page polls it every few seconds.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

[ "${1-}" = state ] || { tb_refuse 404 "unknown action: ${1-}"; exit 0; }

stat=$(ks_path /proc/stat)
sample1=$(grep '^cpu' "$stat" 2>/dev/null)
sleep 0.1
sample2=$(grep '^cpu' "$stat" 2>/dev/null)

# One line per core: id, current kHz, limit kHz, hardware maximum kHz, online.
cores=
for dir in "$(ks_path /sys/devices/system/cpu)"/cpu[0-9]*; do
  [ -d "$dir" ] || continue
  id=${dir##*/cpu}
  cur=0 lim=0 max=0 online=1
  [ -r "$dir/cpufreq/scaling_cur_freq" ] && read -r cur <"$dir/cpufreq/scaling_cur_freq"
  [ -r "$dir/cpufreq/scaling_max_freq" ] && read -r lim <"$dir/cpufreq/scaling_max_freq"
  [ -r "$dir/cpufreq/cpuinfo_max_freq" ] && read -r max <"$dir/cpufreq/cpuinfo_max_freq"
  [ -r "$dir/online" ] && read -r online <"$dir/online"
  cores+="core $id ${cur:-0} ${lim:-0} ${max:-0} ${online:-1}"$'\n'
done

printf '%s\n--\n%s\n--\n%s' "$sample1" "$sample2" "$cores" | awk '
  BEGIN { part = 0 }
  $0 == "--" { part++; next }
  part < 2 && /^cpu/ {
    total = 0; for (i = 2; i <= NF; i++) total += $i
    name = $1; t[part, name] = total; idle[part, name] = $5 + $6
    next
  }
  part == 2 && $1 == "core" {
    n++; id[n] = $2; cur[n] = $3; lim[n] = $4; max[n] = $5; on[n] = $6
  }
  function pct(name,   busy, total) {
    total = t[1, name] - t[0, name]
    busy = total - (idle[1, name] - idle[0, name])
    return total > 0 ? 100 * busy / total : 0
  }
  END {
    throttle = n && (cur[1] > 0 || lim[1] > 0) ? "normal" : "unknown"
    printf "{\"status\":200,\"usage_percent\":%.1f,\"cores\":[", pct("cpu")
    for (i = 1; i <= n; i++) {
      if (on[i] == 1 && lim[i] > 0 && max[i] > 0 && lim[i] < max[i]) throttle = "limited"
      printf "%s{\"id\":%d,\"usage_percent\":%.1f,\"current_freq_mhz\":%.0f,\"limit_freq_mhz\":%.0f,\"online\":%s}",
        (i > 1 ? "," : ""), id[i], (on[i] == 1 ? pct("cpu" id[i]) : 0), cur[i] / 1000, lim[i] / 1000,
        (on[i] == 1 ? "true" : "false")
    }
    printf "],\"throttle_status\":\"%s\"}\n", throttle
  }'
