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

# poll_state TOOL BODY SECONDS CHECK [ARGS...] : asks for the tool's state until
# CHECK succeeds on the answer; fails after SECONDS (sanitizer builds on a
# loaded machine start slowly).
poll_state() {
  local tool=$1 body=$2 deadline=$((SECONDS + $3))
  shift 3
  while [ "$SECONDS" -lt "$deadline" ]; do
    gw "$tool" state "$body"
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
state_is() { [ "$(field state)" = "$1" ]; }
log_known() { [ -n "$(field log)" ]; }

# wait_state TOOL WORD [BODY] : waits (180 s at most) until the state is WORD.
wait_state() {
  poll_state "$1" "${3:-{\}}" 180 state_is "$2" || fail "state of $1 stayed $(field state), wanted $2: $output"
}

# wait_log TOOL [BODY] : waits (60 s at most) until the run's log is known, that
# is the run is under way.
wait_log() {
  poll_state "$1" "${2:-{\}}" 60 log_known || fail "no log for $1: $output"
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
