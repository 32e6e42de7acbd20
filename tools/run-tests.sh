#!/usr/bin/env bash
# Runs every kind of test against one build folder and sums them up.
# Usage: tools/run-tests.sh BUILD_DIR   (the build's install tree is BUILD_DIR/stage)
# Ends with "N passed, N failed"; exits non-zero when anything failed.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
logs=$build/test-logs
mkdir -p "$logs"
export KESTRUM_STAGE=$build/stage KESTRUM_BUILD=$build KESTRUM_SOURCE=$top

passed=0
failed=0
report() { # KIND PASSED FAILED
  printf '== %-8s %d passed, %d failed\n' "$1" "$2" "$3"
  passed=$((passed + $2))
  failed=$((failed + $3))
}

run_ctest() {
  local out=$logs/ctest.log total bad
  ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" 2>&1 | tee "$out"
  if grep -q 'No tests were found' "$out"; then report ctest 0 0; return; fi
  read -r bad total < <(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$out")
  if [ -z "${total:-}" ]; then report ctest 0 1; return; fi
  report ctest $((total - bad)) "$bad"
}

run_bats() {
  local out=$logs/bats.tap files
  mapfile -t files < <(cd "$top" && git ls-files --cached --others --exclude-standard '*.bats')
  if [ ${#files[@]} -eq 0 ]; then report bats 0 0; return; fi
  # A test that hangs fails on its own instead of stalling the whole run.
  (cd "$top" && BATS_TEST_TIMEOUT=${BATS_TEST_TIMEOUT:-300} bats --formatter tap "${files[@]}") 2>&1 |
    tee "$out"
  local ok bad plan
  ok=$(grep -c '^ok ' "$out")
  bad=$(grep -c '^not ok ' "$out")
  plan=$(sed -nE 's/^1\.\.([0-9]+)$/\1/p' "$out" | head -1)
  # A file that dies before its plan is met counts as a failure.
  [ -n "$plan" ] && [ $((ok + bad)) -lt "$plan" ] && bad=$((plan - ok))
  [ -z "$plan" ] && bad=$((bad + 1))
  report bats "$ok" "$bad"
}

# run_vitest KIND DIR [vitest args...]: a Vitest run in DIR, counted from its JSON report.
run_vitest() {
  local kind=$1 dir=$2 json=$logs/$1.json
  shift 2
  rm -f "$json"
  (cd "$dir" && npx vitest run --reporter=default --reporter=json --outputFile="$json" "$@") 2>&1 |
    tee "$logs/$kind.log"
  if [ ! -s "$json" ]; then report "$kind" 0 1; return; fi
  report "$kind" "$(jq .numPassedTests "$json")" \
    "$(jq '.numFailedTests + ([.testResults[] | select(.status == "failed" and (.assertionResults | length) == 0)] | length)' "$json")"
}

run_ctest
run_bats
run_vitest vitest "$top/console/frontend"
# Browser end-to-end: headless Chromium against the staged UI (runs from the
# UI's folder, where its npm packages live).
run_vitest browser "$top/console/frontend" --config "$top/tests/browser/vitest.config.ts"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
