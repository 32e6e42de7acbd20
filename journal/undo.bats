#!/usr/bin/env bats
# The change journal through the staged suite on the simulated device: a change
# made with kestrumctl is listed, shown and undone, and undo gives back every
# touched file byte for byte with its mode and owner.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load ../ctl/suite

bats_require_minimum_version 1.5.0

setup_file() {
  [ -x "${KESTRUM_STAGE:-}/bin/kestrumctl" ] || skip "no staged kestrumctl"
  export KESTRUM_SIM_PACKAGE_S=1 KESTRUM_SIM_MINUTE_S=1
  suite_start ubuntu-x86_64 "$BATS_FILE_TMPDIR"
  # The kiosk's application.
  mkdir -p "$SUITE_SYSROOT/opt/kiosk"
  printf '#!/bin/sh\n' >"$SUITE_SYSROOT/opt/kiosk/app"
  chmod 755 "$SUITE_SYSROOT/opt/kiosk/app"
}

# A test that starts a device of its own ends it, even when it fails half-way
# (teardown_file only knows the shared one).
teardown() {
  if [ -n "${SUITE_DIR:-}" ] && [ "$SUITE_DIR" != "$BATS_FILE_TMPDIR" ]; then suite_stop; fi
}

teardown_file() { suite_stop; }

# device_state: every file of the simulated device with its mode, owner and
# content hash. Left out: the journal itself, the simulator's own log, the
# kernel's views (/proc, /sys: what the stubs model there is state, read back
# through the feature's state item), and the desktop user's own settings
# store, where a desktop setting is put back by value (gsettings set), which
# the state item shows; and the package database: undo does not remove a
# package that a change installed.
device_state() {
  (cd "$SUITE_SYSROOT" && find . \( -path ./var/lib/kestrum -o -path ./var/lib/kestrum-sim -o -path ./proc \
    -o -path ./sys -o -path ./home/kestrel/.config/glib-2.0 -o -path ./var/lib/dpkg \) -prune -o \
    \( -type f -o -type l \) -printf '%p %m %U:%G ' -exec sh -c '{ sha1sum <"$1"; } 2>/dev/null || echo link' _ {} \; |
    sort)
}

last_entry() { ctl --json history --limit 1 | jq -r '.[0].id'; }

# settled ENTRY: waits until a long change's final outcome has come in (the
# agent forwards it a moment after the progress reached 100).
settled() {
  local _
  for _ in $(seq 100); do
    [ "$(ctl --json show "$1" | jq -r .entry.outcome)" != accepted ] && return 0
    sleep 0.1
  done
  echo "entry $1 still accepted"
  return 1
}

# change_and_undo PLUGIN ACTION BODY STATE_ITEM: makes the change, checks that it
# is recorded with what it replaced, undoes it and compares device and state.
change_and_undo() {
  local plugin=$1 action=$2 body=$3 item=$4 before state_before entry
  before=$(device_state)
  state_before=$(ctl --json get "$plugin" "$item")
  ctl set "$plugin" "$action" "$body" >/dev/null || { echo "set $plugin $action failed"; return 1; }
  entry=$(last_entry)
  settled "$entry" || return 1
  [ "$(ctl --json show "$entry" | jq -r .entry.outcome)" = done ] ||
    { echo "$action: entry $entry did not end done"; return 1; }
  [ "$(ctl --json history --limit 1 | jq -r '.[0] | .plugin + " " + .action')" = "$plugin $action" ] ||
    { echo "$action: not the newest entry"; return 1; }
  [ "$(ctl --json show "$entry" | jq '.changes | length')" -gt 0 ] ||
    { echo "$action: the entry kept nothing it replaced"; return 1; }
  ctl undo "$entry" >/dev/null || { echo "$action: undo $entry failed"; return 1; }
  if [ "$(device_state)" != "$before" ]; then
    echo "$action: the device differs after undo:"
    diff <(echo "$before") <(device_state) | head -20
    return 1
  fi
  [ "$(ctl --json get "$plugin" "$item")" = "$state_before" ] ||
    { echo "$action: state reads $(ctl --json get "$plugin" "$item"), was $state_before"; return 1; }
}

@test "change then undo leaves every touched file as it was, for each feature that changes files" {
  local failed=0 line plugin action item body
  # plugin | action | state item | body
  while IFS='|' read -r plugin action item body; do
    [ -n "$plugin" ] || continue
    change_and_undo "$plugin" "$action" "$body" "$item" || failed=1
  done <<'TABLE'
osrefinement|devicecontrol|devicecontrol|{"currentdevices":{"state":true},"whitelist":{"state":true,"list":{"Audio":false,"Camera":false,"Keyboard":true,"Mouse":true,"Printer":false,"USB_Hub":true,"USB_storage":false,"Wireless_Keyboard_Mouse":true}}}
osrefinement|hibernate|hibernate|{"state":true}
lockdown|automaticlogon|automaticlogon|{"state":true,"user":"guest"}
lockdown|bootoption|bootoption|{"bootlogo":{"state":false},"lockscreen":{"state":true},"bsdr":{"state":true,"countdown":30}}
lockdown|unifiedwritefilter|unifiedwritefilter|{"diskwritefilter":{"state":true,"settings":{"memory":{"state":true,"size":512}}},"diskprotection":{"sda":true}}
lockdown|shelllauncher|shelllauncher|{"state":true,"settings":{"user1":{"app":"/opt/kiosk/app","breakoutkey":"F5","action":0,"mode":0}}}
osrefinement|faststartup|faststartup|{"state":true}
osrefinement|energyall|energyall|{"state":true}
osrefinement|notification|notification|{"state":false}
osrefinement|softwareupdate|softwareupdate|{"state":false}
TABLE
  [ "$failed" = 0 ]
}

@test "undo refuses, naming the file, when a touched file changed since; --force restores it" {
  local conf=$SUITE_SYSROOT/etc/gdm3/custom.conf before entry
  before=$(sha1sum <"$conf")
  ctl set lockdown automaticlogon '{"state":true,"user":"guest"}' >/dev/null
  entry=$(last_entry)
  run ctl show "$entry"
  assert_success
  assert_output --partial "file /etc/gdm3/custom.conf"
  assert_output --partial "+AutomaticLogin=guest"

  printf '# an edit by hand\n' >>"$conf"
  run ctl undo "$entry"
  assert_failure 1
  assert_output --partial "changed since entry $entry: /etc/gdm3/custom.conf"
  [[ $(cat "$conf") == *"an edit by hand"* ]] || fail "a refused undo changed the file"

  run ctl undo --force "$entry"
  assert_success
  assert_output --partial "restored  /etc/gdm3/custom.conf"
  assert_output --partial "a restart is needed"
  assert_equal "$(sha1sum <"$conf")" "$before"
  # Both undos are entries of their own; the one that went through is named.
  run ctl --json show "$entry"
  assert_equal "$(jq -r .entry.undone_by <<<"$output")" "$(last_entry)"
  assert_equal "$(ctl --json history --limit 2 | jq -r '[.[].outcome] | join(" ")')" "done failed"
}

@test "history is paged and filtered, names the caller, and keeps secrets out" {
  ctl --client ansible set osrefinement crashscreen '{"crashscreen":{"state":true}}' >/dev/null
  run ctl --json history --limit 1
  assert_equal "$(jq -r '.[0].client' <<<"$output")" ansible
  assert_equal "$(jq -r '.[0].uid' <<<"$output")" "$(id -u)"
  assert_equal "$(ctl --json history --plugin lockdown --limit 200 | jq '[.[].plugin] | unique')" '[
  "lockdown"
]'
  local newest second
  newest=$(ctl --json history --limit 1 | jq -r '.[0].id')
  second=$(ctl --json history --limit 1 --offset 1 | jq -r '.[0].id')
  [ "$second" -lt "$newest" ]
  run ctl history --plugin 'x&uid=0'
  assert_failure 2

  # A file others may not read is shown only as changed.
  printf 'secret=1\n' >"$SUITE_SYSROOT/etc/kestrum-secret"
  chmod 600 "$SUITE_SYSROOT/etc/kestrum-secret"
  local db=$SUITE_SYSROOT/var/lib/kestrum/journal.db
  [ "$(stat -c %a "$db")" = 600 ]
  KESTRUM_STATE_DIR=$SUITE_SYSROOT/var/lib/kestrum "$SUITE_ROOT/plugins/osrefinement/kestrum-journal" \
    keep "$newest" "$SUITE_SYSROOT/etc/kestrum-secret"
  run ctl --json show "$newest"
  assert_equal "$(jq -r '.changes[] | select(.target == "/etc/kestrum-secret") | .diff' <<<"$output")" "secret changed"
  refute_output --partial "secret=1"
}

# Last in the file: it ends the shared PC and starts a board of its own.
@test "a U-Boot variable is put back: fast start-up on an NXP board" {
  suite_stop
  suite_start nxp-aarch64 "$BATS_TEST_TMPDIR/nxp"
  local env=$SUITE_SYSROOT/var/lib/kestrum-sim/uboot-env before entry
  before=$(sort "$env")
  ctl set osrefinement faststartup '{"state":true}' >/dev/null
  assert_equal "$(grep '^bootdelay=' "$env")" "bootdelay=0"
  entry=$(last_entry)
  run ctl --json show "$entry"
  assert_equal "$(jq -r '.changes[] | select(.kind == "uboot") | .target' <<<"$output")" bootdelay
  run ctl undo "$entry"
  assert_success
  assert_output --partial "restored  U-Boot bootdelay"
  assert_equal "$(sort "$env")" "$before"
}
