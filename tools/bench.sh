#!/usr/bin/env bash
# Runs every benchmark against a release build.  Usage: tools/bench.sh BUILD_DIR
set -u
build=$1
mapfile -t benches < <(find "$build" -type f -executable -name '*_bench' | sort)
if [ ${#benches[@]} -eq 0 ]; then
  echo "make bench: no benchmarks are built yet" >&2
  exit 1
fi
status=0
for b in "${benches[@]}"; do
  echo "== ${b##*/}"
  "$b" || status=1
done
exit $status
