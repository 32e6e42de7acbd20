#!/usr/bin/env bash
# Throughput of kestrum_log_runner against plain `cat > file` on the same
# input in the same run, its rotation with compression against `zstd -q`
# compressing the same input alone (and svlogd / s6-log when installed).
# Input size in MiB: $LOG_RUNNER_BENCH_MB (default 1024). Prints MB/s and ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runner=${LOG_RUNNER:-$here/kestrum_log_runner}
mb=${LOG_RUNNER_BENCH_MB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/log-runner-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Log-like text: 1 MiB of hex dump lines repeated, so zstd has real work.
head -c 350000 /dev/urandom | od -An -tx1 -v >"$work/dump"
head -c 1048576 "$work/dump" >"$work/block"
for ((i = 0; i < mb; i++)); do cat "$work/block"; done >"$work/input"
rm "$work/block" "$work/dump"
bytes=$(stat -c %s "$work/input")
cat "$work/input" >/dev/null # page cache

# measure NAME REPEATS COMMAND... : the best wall time in seconds of REPEATS
# runs, and the least processor time (user + system, children included);
# $work/out starts empty each time, then $setup (a command, untimed) runs. On a loaded machine the processor time is
# the steadier figure: it shows the work, the wall time also the waiting.
declare -A best cpu
measure() {
  local name=$1 repeats=$2 i wall used TIMEFORMAT='%3R %3U %3S'
  shift 2
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    ${setup:-}
    sync
    { time "$@" 2>&3; } 3>&2 2>"$work/time"
    read -r wall used < <(awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time")
    if [ -z "${best[$name]:-}" ] || awk -v s="$wall" -v b="${best[$name]}" 'BEGIN { exit !(s < b) }'; then
      best[$name]=$wall
    fi
    if [ -z "${cpu[$name]:-}" ] || awk -v s="$used" -v b="${cpu[$name]}" 'BEGIN { exit !(s < b) }'; then
      cpu[$name]=$used
    fi
  done
}

run_cat() { cat "$work/input" >"$work/out/file"; }
# The same bytes through a pipe into a file, as any capture must take them:
# the producer can no longer copy file to file inside the kernel.
# shellcheck disable=SC2002
run_cat_pipe() { cat "$work/input" | cat >"$work/out/file"; }
# The capture: the command into the log of a run started beforehand (starting
# the run is session set-up, which `cat > file` has no counterpart of).
start_run() { "$runner" --single-start --log-root "$work/out" --tool-name bench >/dev/null; }
run_capture() { "$runner" --single-run --log-root "$work/out" --tool-name bench -- cat "$work/input"; }
run_rotating() {
  "$runner" --single-start --log-root "$work/out" --tool-name bench >/dev/null
  "$runner" --single-run --log-root "$work/out" --tool-name bench --file-max-mb 1 -- cat "$work/input"
}
# The compressor alone on the same input: the floor of rotation with compression.
run_zstd() { zstd -q -f -o "$work/out/file.zst" "$work/input"; }
# The compressor alone on the input cut into 1 MiB pieces, one process for all:
# what rotation must do at least, since every piece is compressed on its own.
run_zstd_pieces() { zstd -q -f --output-dir-flat "$work/out" "$work/pieces"/*; }
# The whole single run, archiving (tar | zstd of the log) included.
run_single() { "$runner" --single --log-root "$work/out" --tool-name bench -- cat "$work/input" >/dev/null; }
# The loggers read a pipe, as the runner does.
# shellcheck disable=SC2002
run_svlogd() { cat "$work/input" | svlogd "$work/out"; }
# shellcheck disable=SC2002
run_s6log() { cat "$work/input" | s6-log "$work/out"; }

# cat and the capture alternate so that load changes hit both alike.
for _ in 1 2 3 4 5; do
  measure cat 1 run_cat
  setup=start_run measure "runner" 1 run_capture
done
for _ in 1 2; do measure "cat | cat" 1 run_cat_pipe; done
mkdir "$work/pieces"
split -b 1048576 "$work/input" "$work/pieces/piece."
for _ in 1 2; do
  measure "zstd -q alone" 1 run_zstd
  measure "zstd -q alone, 1 MiB pieces" 1 run_zstd_pieces
  measure "runner, 1 MiB rotation + zstd" 1 run_rotating
done
rm -rf "$work/pieces"
measure "runner --single with archive" 1 run_single
if command -v svlogd >/dev/null; then measure svlogd 3 run_svlogd; fi
if command -v s6-log >/dev/null; then measure s6-log 3 run_s6log; fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %10s %8s %8s\n' "input $((bytes / 1048576)) MiB" seconds "MB/s" "vs cat" "cpu s"
for name in cat "cat | cat" "runner" "zstd -q alone" "zstd -q alone, 1 MiB pieces" "runner, 1 MiB rotation + zstd" "runner --single with archive" svlogd s6-log; do
  [ -n "${best[$name]:-}" ] || continue
  awk -v n="$name" -v s="${best[$name]}" -v c="${best[cat]}" -v bytes="$bytes" -v u="${cpu[$name]}" \
    'BEGIN { printf "%-34s %10.3f %10.1f %8.3f %8.3f\n", n, s, bytes / s / 1000000, c / s, u }'
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "BENCH log_capture_ratio $(ratio "${best[cat]}" "${best[runner]}")"
echo "BENCH-NOTE log_capture_ratio cat > file copies file to file inside the kernel (copy_file_range," \
  "one copy, ${cpu[cat]} s processor time); a captured command writes into a pipe instead (read and" \
  "write: two copies in the command) and the runner splices the pipe into the log (a third, in the" \
  "kernel): ${cpu[runner]} s processor time for command and runner together, which two cores share only" \
  "when they are idle (load average $(cut -d' ' -f1 /proc/loadavg)); cat | cat > file, the same pipe" \
  "without the runner, reaches $(ratio "${best[cat]}" "${best["cat | cat"]}")x"
echo "BENCH log_rotation_ratio $(ratio "${best["zstd -q alone"]}" "${best["runner, 1 MiB rotation + zstd"]}")"
echo "BENCH-NOTE log_rotation_ratio zstd -q alone on the same input cut into 1 MiB pieces reaches" \
  "$(ratio "${best["zstd -q alone"]}" "${best["zstd -q alone, 1 MiB pieces"]}")x of zstd -q on the whole input," \
  "the runner $(ratio "${best["zstd -q alone, 1 MiB pieces"]}" "${best["runner, 1 MiB rotation + zstd"]}")x of that:" \
  "the input repeats one 1 MiB block, which only a compressor that sees across pieces can match"
command -v svlogd >/dev/null || echo "svlogd (runit) not installed: skipped"
command -v s6-log >/dev/null || echo "s6-log (s6) not installed: skipped"
