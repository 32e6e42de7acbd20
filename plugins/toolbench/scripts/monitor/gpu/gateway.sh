#!/usr/bin/env bash
# GPU monitor: the GPU's devfreq device on Jetson boards (current and limit
# frequency, lowered limit); "inactive" where there is none. Action: state.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

[ "${1-}" = state ] || { tb_refuse 404 "unknown action: ${1-}"; exit 0; }

for dir in "$(ks_path /sys/class/devfreq)"/*; do
  case ${dir##*/} in
    *gpu* | *ga10b* | *gv11b* | *gp10b* | *gm20b* | *gk20a*) ;;
    *) continue ;;
  esac
  cur=0 lim=0 avail=
  [ -r "$dir/cur_freq" ] && read -r cur <"$dir/cur_freq"
  [ -r "$dir/max_freq" ] && read -r lim <"$dir/max_freq"
  [ -r "$dir/available_frequencies" ] && read -r avail <"$dir/available_frequencies"
  awk -v cur="${cur:-0}" -v lim="${lim:-0}" -v avail="$avail" 'BEGIN {
    top = 0; n = split(avail, f, " "); for (i = 1; i <= n; i++) if (f[i] + 0 > top) top = f[i] + 0
    printf "{\"status\":200,\"gpu_status\":\"active\",\"current_freq_mhz\":%.0f,\"limit_freq_mhz\":%.0f,\"throttle_status\":\"%s\"}\n",
      cur / 1000000, lim / 1000000, (top > 0 && lim > 0 && lim < top ? "limited" : "normal")
  }'
  exit 0
done
printf '{"status":200,"gpu_status":"inactive","current_freq_mhz":0,"limit_freq_mhz":0,"throttle_status":"unknown"}\n'
