#!/usr/bin/env bats
# The test summary of tools/run-tests.sh, with ctest, bats and npx played by
# stand-ins that print recorded output of each kind.

bats_require_minimum_version 1.5.0

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

setup() {
  stubs=$BATS_TEST_TMPDIR/bin
  build=$BATS_TEST_TMPDIR/build
  mkdir -p "$stubs" "$build"
  # Each stand-in prints the recorded output the test put beside it.
  cat >"$stubs/ctest" <<'EOF'
#!/bin/sh
cat "$(dirname "$0")/ctest.out"
EOF
  cat >"$stubs/bats" <<'EOF'
#!/bin/sh
cat "$(dirname "$0")/bats.out"
EOF
  # npx vitest run ... --outputFile=FILE [--config ...]: the browser run is the one with --config.
  cat >"$stubs/npx" <<'EOF'
#!/bin/sh
report=unit
for a in "$@"; do
  case $a in
    --outputFile=*) out=${a#--outputFile=} ;;
    --config) report=browser ;;
  esac
done
cp "$(dirname "$0")/$report.json" "$out"
EOF
  chmod +x "$stubs"/*
}

# vitest_report PASSED FAILED PENDING TODO: a Vitest JSON report with those counts.
vitest_report() {
  jq -n --argjson p "$1" --argjson f "$2" --argjson s "$3" --argjson t "$4" \
    '{numTotalTests: ($p + $f + $s + $t), numPassedTests: $p, numFailedTests: $f,
      numPendingTests: $s, numTodoTests: $t, testResults: []}'
}

ctest_out() { # PASSED_PERCENT FAILED TOTAL [did-not-run lines...]
  printf '%s%% tests passed, %s tests failed out of %s\n\nTotal Test time (real) =   1.00 sec\n' "$1" "$2" "$3"
  shift 3
  [ $# -eq 0 ] || printf '\nThe following tests did not run:\n'
  local line
  for line in "$@"; do printf '\t%s\n' "$line"; done
}

summary() {
  PATH=$stubs:$PATH run bash "$BATS_TEST_DIRNAME/run-tests.sh" "$build"
}

@test "skips are counted apart for every kind, and failures still fail the run" {
  ctest_out 75 1 8 '  3 - Nrv.Root (Skipped)' '  9 - Old.Case (Disabled)' >"$stubs/ctest.out"
  printf '%s\n' '1..4' 'ok 1 a' 'ok 2 b # skip needs root' 'ok 3 c # skip' 'not ok 4 d' >"$stubs/bats.out"
  vitest_report 5 0 2 1 >"$stubs/unit.json"
  vitest_report 3 1 4 0 >"$stubs/browser.json"
  summary
  assert_failure
  assert_line --regexp '^== ctest    6 passed, 1 failed, 2 skipped \([0-9]+ s\)$'
  assert_line --regexp '^== bats     1 passed, 1 failed, 2 skipped \([0-9]+ s\)$'
  assert_line --regexp '^== vitest   5 passed, 0 failed, 3 skipped \([0-9]+ s\)$'
  assert_line --regexp '^== browser  3 passed, 1 failed, 4 skipped \([0-9]+ s\)$'
  assert_line --regexp '^== time: ctest [0-9]+ s, bats [0-9]+ s, vitest [0-9]+ s, browser [0-9]+ s$'
  assert_equal "${lines[-1]}" '15 passed, 3 failed, 11 skipped'
}

@test "the builds' time leads the time line when make test recorded it" {
  ctest_out 100 0 1 >"$stubs/ctest.out"
  printf '%s\n' '1..1' 'ok 1 a' >"$stubs/bats.out"
  vitest_report 1 0 0 0 >"$stubs/unit.json"
  vitest_report 1 0 0 0 >"$stubs/browser.json"
  echo 1000 >"$build/test-builds.started"
  echo 1612 >"$build/test-builds.done"
  summary
  assert_success
  assert_line --regexp '^== time: builds 612 s, ctest [0-9]+ s, bats [0-9]+ s, vitest [0-9]+ s, browser [0-9]+ s$'
  # A build that failed after an earlier success leaves an older end: no figure.
  echo 1700 >"$build/test-builds.started"
  summary
  assert_line --regexp '^== time: ctest [0-9]+ s,'
}

@test "a green run with skips passes" {
  ctest_out 100 0 2 '  2 - Nrv.Root (Skipped)' >"$stubs/ctest.out"
  printf '%s\n' '1..2' 'ok 1 a' 'ok 2 b # skip why' >"$stubs/bats.out"
  vitest_report 1 0 1 0 >"$stubs/unit.json"
  vitest_report 1 0 0 0 >"$stubs/browser.json"
  summary
  assert_success
  assert_equal "${lines[-1]}" '4 passed, 0 failed, 3 skipped'
}

@test "a kind that finds no tests fails the run" {
  local -a cases=(ctest bats vitest browser)
  local empty
  for empty in "${cases[@]}"; do
    ctest_out 100 0 1 >"$stubs/ctest.out"
    printf '%s\n' '1..1' 'ok 1 a' >"$stubs/bats.out"
    vitest_report 1 0 0 0 >"$stubs/unit.json"
    vitest_report 1 0 0 0 >"$stubs/browser.json"
    case $empty in
      ctest) printf 'Test project %s\nNo tests were found!!!\n' "$build" >"$stubs/ctest.out" ;;
      bats) printf '1..0\n' >"$stubs/bats.out" ;;
      vitest) vitest_report 0 0 0 0 >"$stubs/unit.json" ;;
      browser) vitest_report 0 0 0 0 >"$stubs/browser.json" ;;
    esac
    summary
    [ "$status" -ne 0 ] || fail "passed with no $empty tests"
    assert_line "== $empty: no tests were found"
    assert_equal "${lines[-1]}" '3 passed, 1 failed, 0 skipped'
  done
}
