#!/usr/bin/env bash
# Runs every benchmark against a release build.  Usage: tools/bench.sh BUILD_DIR
# Benchmarks are executables named *_bench in the build and the scripts
# bench/*_bench.sh (run with the build folder as their argument).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mapfile -t benches < <(find "$build" -type f -executable -name '*_bench' | sort)
mapfile -t scripts < <(cd "$top" && git ls-files --cached --others --exclude-standard 'bench/*_bench.sh' | sort)
if [ ${#benches[@]} -eq 0 ] && [ ${#scripts[@]} -eq 0 ]; then
  echo "make bench: no benchmarks are built yet" >&2
  exit 1
fi
status=0
for b in "${benches[@]}"; do
  echo "== ${b##*/}"
  "$b" || status=1
done
for s in "${scripts[@]}"; do
  echo "== ${s##*/}"
  bash "$top/$s" "$build" || status=1
done
exit $status
