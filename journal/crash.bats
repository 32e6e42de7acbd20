#!/usr/bin/env bats
# Crash safety of the change journal: the agent or a script killed in the
# middle of a change leaves a sound journal whose entry says "interrupted".

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load ../ctl/suite

bats_require_minimum_version 1.5.0

setup() {
  [ -x "${KESTRUM_STAGE:-}/bin/kestrumctl" ] || skip "no staged kestrumctl"
  # Installing a package takes seconds: the write filter's change stays in
  # its script long enough to be killed.
  export KESTRUM_SIM_PACKAGE_S=30
  suite_start ubuntu-x86_64 "$BATS_TEST_TMPDIR/suite"
  DB=$SUITE_SYSROOT/var/lib/kestrum/journal.db
}

teardown() { suite_stop; }

query() { sqlite3 -readonly "$DB" "$1"; }

# change_in_flight: starts a write-filter change in the background and waits
# until the agent has opened its entry; prints the entry. The change is a long
# one: its entry is "running" while the request is handled, then "accepted"
# while its work goes on.
change_in_flight() {
  local body='{"diskwritefilter":{"state":true,"settings":{"memory":{"state":true,"size":512}}},"diskprotection":{"sda":true}}'
  ctl set lockdown unifiedwritefilter "$body" >/dev/null 2>&1 3>&- &
  local _
  for _ in $(seq 300); do
    [ -s "$DB" ] && [ "$(query "SELECT count(*) FROM entries WHERE outcome IN ('running','accepted')" 2>/dev/null)" = 1 ] && break
    sleep 0.1
  done
  query "SELECT id FROM entries WHERE outcome IN ('running','accepted')"
}

@test "kill -9 of the agent mid-change: the journal is sound and the entry reads interrupted" {
  local entry agent
  entry=$(change_in_flight)
  [ -n "$entry" ] || fail "no change in flight"
  agent=$(sed -n 2p "$SUITE_DIR/pids")
  kill -KILL -- "-$agent"
  assert_equal "$(query 'PRAGMA integrity_check')" ok

  # The agent starts again; what its earlier life left running was interrupted.
  (cd "$SUITE_ROOT/plugins/osrefinement" && exec setsid ./agent) >>"$SUITE_DIR/agent.log" 2>&1 3>&- &
  echo "$!" >>"$SUITE_DIR/pids"
  local _
  for _ in $(seq 300); do
    [ "$(query "SELECT outcome FROM entries WHERE id=$entry")" = interrupted ] && break
    sleep 0.1
  done
  run ctl --json show "$entry"
  assert_success
  assert_equal "$(jq -r .entry.outcome <<<"$output")" interrupted
}

@test "kill -9 of a script mid-change: the journal is sound and the entry reads interrupted" {
  local entry pid _
  entry=$(change_in_flight)
  [ -n "$entry" ] || fail "no change in flight"
  # A script that runs for a change registers itself as it starts; the write
  # filter's own script then waits for its package.
  for _ in $(seq 600); do
    pid=$(query "SELECT pid FROM scripts WHERE entry=$entry AND done=0 AND name='overlayroot_enable.sh'")
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || fail "the script kept nothing"
  kill -KILL "$pid"
  for _ in $(seq 600); do
    case $(query "SELECT outcome FROM entries WHERE id=$entry") in running | accepted) ;; *) break ;; esac
    sleep 0.1
  done
  assert_equal "$(query 'PRAGMA integrity_check')" ok
  assert_equal "$(query "SELECT outcome FROM entries WHERE id=$entry")" interrupted
}
