#!/usr/bin/env bash
# Runs every benchmark against a release build and ends with one table of the
# figures against their goals.  Usage: tools/bench.sh BUILD_DIR
# Benchmarks are executables named *_bench in the build and the scripts
# bench/*_bench.sh (run with the build folder as their argument). A benchmark
# reports a figure of the table with a line
#   BENCH <key> <value>          (a number)
#   BENCH <key> - <reason...>    (the figure could not be measured, and why)
#   BENCH-NOTE <key> <text...>   (the measured cause, printed when the goal is not met)
# The goals live here, in one place; a row no benchmark reported says so.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mapfile -t benches < <(find "$build" -type f -executable -name '*_bench' | sort)
mapfile -t scripts < <(cd "$top" && git ls-files --cached --others --exclude-standard 'bench/*_bench.sh' | sort)
if [ ${#benches[@]} -eq 0 ] && [ ${#scripts[@]} -eq 0 ]; then
  echo "make bench: no benchmarks are built yet" >&2
  exit 1
fi

# key|measure|goal operator|goal|unit
rows=(
  "hub_forward_ratio|hub: forwarded vs hub-local request, p50, 16 connections|<=|2.0|x"
  "cockpit_roundtrip_ratio|round trip HTTP>hub>agent version vs Cockpit ws>bridge echo, p50|<=|1.0|x"
  "cockpit_idle_pss_ratio|idle PSS hub + agent vs cockpit-ws + cockpit-bridge|<=|0.7|x"
  "log_capture_ratio|log runner capture vs cat > file (throughput)|>=|0.9|x"
  "log_rotation_ratio|log runner 1 MiB rotation + zstd vs zstd -q alone|>=|0.8|x"
  "ui_first_menu_median_ms|UI: navigation to first menu, median of fresh browsers|<=|800|ms"
  "ui_first_menu_cold_ms|UI: navigation to first menu, first (cold) browser|<=|1000|ms"
  "console_pss_mib|console window + web processes, PSS|<=|250|MiB"
  "launcher_start_s|daemon launcher start until plugins/list names all four|<=|1.5|s"
  "osrefine_listing_ratio|OsRefine state listing vs as many trivial commands in a row|<=|0.6|x"
)

output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
for b in "${benches[@]}"; do
  echo "== ${b##*/}"
  "$b" 2>&1 | tee -a "$output"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done
for s in "${scripts[@]}"; do
  echo "== ${s##*/}"
  bash "$top/$s" "$build" 2>&1 | tee -a "$output"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done

# The last report of a key counts.
declare -A figure note
while read -r _ key rest; do
  figure[$key]=$rest
done < <(grep -E '^BENCH [a-z0-9_]+ ' "$output")
# BENCH-NOTE <key> <text...>: the measured cause, shown when the goal is not met.
while read -r _ key rest; do
  note[$key]=$rest
done < <(grep -E '^BENCH-NOTE [a-z0-9_]+ ' "$output")

echo
printf '%-72s %14s %10s  %s\n' measure figure goal result
unmet=0
causes=()
for row in "${rows[@]}"; do
  IFS='|' read -r key label op goal unit <<<"$row"
  value=${figure[$key]:-}
  if [ -z "$value" ]; then
    value="- no benchmark reported it (see its output above)"
  fi
  if [[ $value == -* ]]; then
    printf '%-72s %14s %10s  not measured: %s\n' "$label" "" "$op $goal $unit" "${value#- }"
    unmet=1
    continue
  fi
  result=$(awk -v v="$value" -v op="$op" -v g="$goal" \
    'BEGIN { ok = (op == "<=") ? v <= g : v >= g; print ok ? "met" : "not met" }')
  printf '%-72s %14s %10s  %s\n' "$label" "$value $unit" "$op $goal $unit" "$result"
  if [ "$result" != met ]; then
    unmet=1
    [ -z "${note[$key]:-}" ] || causes+=("$label: ${note[$key]}")
  fi
done
for cause in "${causes[@]}"; do echo "note: $cause"; done
[ $unmet -eq 0 ] || echo "(rows not met or not measured: see each benchmark's output above for the cause)"
exit $status
