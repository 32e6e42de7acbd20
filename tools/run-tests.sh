#!/usr/bin/env bash
# Runs every kind of test against one build folder and sums them up.
# Usage: tools/run-tests.sh BUILD_DIR   (the build's install tree is BUILD_DIR/stage)
# Ends with "N passed, N failed, N skipped"; exits non-zero when anything failed,
# or when a kind of test that should run found no tests at all.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
logs=$build/test-logs
mkdir -p "$logs"
export KESTRUM_STAGE=$build/stage KESTRUM_BUILD=$build KESTRUM_SOURCE=$top

passed=0
failed=0
skipped=0
# Each kind's share of the run, printed beside its counts and summed up at the end.
times=()
started=$SECONDS
# report KIND PASSED FAILED SKIPPED: a kind that ran nothing at all counts as a
# failure, so a broken discovery cannot pass as a green run.
report() {
  local fail=$3
  if [ $(($2 + $3 + $4)) -eq 0 ]; then
    echo "== $1: no tests were found"
    fail=1
  fi
  local took=$((SECONDS - started))
  started=$SECONDS
  printf '== %-8s %d passed, %d failed, %d skipped (%d s)\n' "$1" "$2" "$fail" "$4" "$took"
  times+=("$1 $took s")
  passed=$((passed + $2))
  failed=$((failed + fail))
  skipped=$((skipped + $4))
}

run_ctest() {
  local out=$logs/ctest.log total bad skip disabled
  ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" 2>&1 | tee "$out"
  if grep -q 'No tests were found' "$out"; then report ctest 0 0 0; return; fi
  read -r bad total < <(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$out")
  if [ -z "${total:-}" ]; then report ctest 0 1 0; return; fi
  # ctest counts a skipped test as passed and leaves disabled ones out of its
  # total; both are listed under "The following tests did not run".
  skip=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$out")
  disabled=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' "$out")
  report ctest $((total - bad - skip)) "$bad" $((skip + disabled))
}

run_bats() {
  local out=$logs/bats.tap files
  # The virtual devices' power-cycle, long single-boot, Ansible-over-SSH and
  # arm64 scenarios take long: `make test-device` runs them. The arm64 checks need the cross build (make test
  # makes it, KESTRUM_ARM64_BUILD).
  mapfile -t files < <(cd "$top" && git ls-files --cached --others --exclude-standard '*.bats' \
    ':!:tests/vm/power-cycles.bats' ':!:tests/vm/arm64.bats' ':!:tests/vm/long.bats' ':!:tests/vm/fleet.bats')
  if [ ${#files[@]} -eq 0 ]; then report bats 0 0 0; return; fi
  # A test that hangs fails on its own instead of stalling the whole run.
  (cd "$top" && BATS_TEST_TIMEOUT=${BATS_TEST_TIMEOUT:-300} bats --formatter tap "${files[@]}") 2>&1 |
    tee "$out"
  local ok bad skip plan
  # TAP marks a skipped test as "ok N name # skip [reason]".
  ok=$(grep -c '^ok ' "$out")
  skip=$(grep -cE '^ok [0-9]+ .* # skip( |$)' "$out")
  bad=$(grep -c '^not ok ' "$out")
  plan=$(sed -nE 's/^1\.\.([0-9]+)$/\1/p' "$out" | head -1)
  # A file that dies before its plan is met counts as a failure.
  if [ -n "$plan" ] && [ $((ok + bad)) -lt "$plan" ]; then bad=$((plan - ok)); fi
  if [ -z "$plan" ]; then bad=$((bad + 1)); fi
  report bats $((ok - skip)) "$bad" "$skip"
}

# run_vitest KIND DIR [vitest args...]: a Vitest run in DIR, counted from its JSON report.
run_vitest() {
  local kind=$1 dir=$2 json=$logs/$1.json
  shift 2
  rm -f "$json"
  (cd "$dir" && npx vitest run --reporter=default --reporter=json --outputFile="$json" "$@") 2>&1 |
    tee "$logs/$kind.log"
  if [ ! -s "$json" ]; then report "$kind" 0 1 0; return; fi
  # Skipped and todo tests are "pending"; a file that failed to load has no tests.
  report "$kind" "$(jq .numPassedTests "$json")" \
    "$(jq '.numFailedTests + ([.testResults[] | select(.status == "failed" and (.assertionResults | length) == 0)] | length)' "$json")" \
    "$(jq '.numPendingTests + .numTodoTests' "$json")"
}

# The builds that make test ran first leave their start and end times here.
build_time() {
  local from to
  from=$(cat "$build/test-builds.started" 2>/dev/null) || return 0
  to=$(cat "$build/test-builds.done" 2>/dev/null) || return 0
  [ "$to" -ge "$from" ] 2>/dev/null && times=("builds $((to - from)) s" "${times[@]}")
  return 0
}

run_ctest
run_bats
run_vitest vitest "$top/console/frontend"
# Browser end-to-end: headless Chromium against the staged UI (runs from the
# UI's folder, where its npm packages live).
run_vitest browser "$top/console/frontend" --config "$top/tests/browser/vitest.config.ts"

build_time
printf -v took '%s, ' "${times[@]}"
echo "== time: ${took%, }"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
