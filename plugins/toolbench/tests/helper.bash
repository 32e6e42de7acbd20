# shellcheck shell=bash
# Shared setup of the gateway tests: the staged scripts and log runner, a
# fresh Toolbench state folder per test, and request files as the library
# writes them.

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load /usr/lib/bats/bats-file/load.bash

gateway_setup() {
  local stage=${KESTRUM_STAGE:-$BATS_TEST_DIRNAME/../../../build/asan/stage}
  SCRIPTS=$(cd "$stage/plugins/osrefinement/scripts" 2>/dev/null && pwd) ||
    fail "gateways are not staged under $stage"
  [ -x "$stage/bin/kestrum_log_runner" ] || fail "the log runner is not staged under $stage"
  export KESTRUM_TOOLBENCH_VAR=$BATS_TEST_TMPDIR/var
  LOGS=$KESTRUM_TOOLBENCH_VAR/logs
  REQUESTS=$BATS_TEST_TMPDIR/requests
  mkdir -p "$REQUESTS"
}

# gw CATEGORY/TOOL ACTION [BODY] : runs the gateway like the library does and
# leaves its one JSON value in $output (checked to be JSON).
gw() {
  local tool=$1 action=$2 body=${3:-{\}} file
  file=$REQUESTS/${tool//\//_}_$action.json
  jq -nc --arg uri "api/v1/toolbench/$tool/$action" --argjson body "$body" \
    '{URI: $uri, method: "POST", param: $body, sessionid: "s1"}' >"$file"
  run --separate-stderr "$SCRIPTS/$tool/gateway.sh" "$action" "$file"
  assert_success
  jq -e . <<<"$output" >/dev/null || fail "not one JSON value: $output"
}

# field NAME -> a member of the last answer, raw.
field() {
  jq -r ".$1" <<<"$output"
}

# wait_state TOOL WORD [BODY] : polls the tool's state (180 s at most) until it
# is WORD (sanitizer builds on a loaded machine start slowly).
wait_state() {
  local deadline=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$deadline" ]; do
    gw "$1" state "${3:-{\}}"
    [ "$(field state)" = "$2" ] && return 0
    sleep 0.2
  done
  fail "state of $1 stayed $(field state), wanted $2: $output"
}

# wait_log TOOL [BODY] : polls the tool's state (60 s at most) until its run's
# log is known, that is the run is under way.
wait_log() {
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    gw "$1" state "${2:-{\}}"
    [ -n "$(field log)" ] && return 0
    sleep 0.1
  done
  fail "no log for $1: $output"
}

# stop_jobs : stops whatever a failed test left running, by the job pids its
# tools recorded (for teardown). Each job leads its own process group, so the
# group goes: a job that died early must not leave its runner behind.
stop_jobs() {
  local state pid
  for state in "$KESTRUM_TOOLBENCH_VAR"/state/*.json; do
    [ -f "$state" ] || continue
    pid=$(jq -r '.job_pid // empty' "$state")
    [ -n "$pid" ] && { kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null; }
  done
  true
}

# stub NAME [BODY] : a command on PATH that records its arguments in
# $BATS_TEST_TMPDIR/calls and then runs BODY.
stub() {
  mkdir -p "$BATS_TEST_TMPDIR/stubs"
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n%s\n' "$1" "$BATS_TEST_TMPDIR" "${2:-exit 0}" \
    >"$BATS_TEST_TMPDIR/stubs/$1"
  chmod +x "$BATS_TEST_TMPDIR/stubs/$1"
  case :$PATH: in *":$BATS_TEST_TMPDIR/stubs:"*) ;; *) export PATH=$BATS_TEST_TMPDIR/stubs:$PATH ;; esac
}
