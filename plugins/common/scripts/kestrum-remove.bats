#!/usr/bin/env bats
# What the package's removal undoes on the device, on the simulator.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
}

@test "removal ends the kiosk without a restart, drops the gesture extension and keeps what purge needs" {
  for profile in ubuntu-x86_64 jetson-aarch64; do
    sim_setup "$profile"
    cp "$KESTRUM_TOP/plugins/common/scripts/kestrum-remove.sh" "$SCRIPTS/"
    account=$ROOT/var/lib/AccountsService/users/kestrel
    mkdir -p "${account%/*}" "$ROOT/opt/app"
    printf '[User]\nSession=ubuntu\n' >"$account"
    before=$(cat "$account" "$ROOT/etc/gdm3/custom.conf")
    printf '#!/bin/sh\n' >"$ROOT/opt/app/panel" && chmod +x "$ROOT/opt/app/panel"
    as_root shelllauncher_start.sh /opt/app/panel 3 0
    as_user gestures_OFF.sh >/dev/null || true
    ext=$ROOT/home/kestrel/.local/share/gnome-shell/extensions/gesture-block@kestrum
    [ -d "$ext" ] || fail "no gesture extension to remove ($profile)"
    : >"$ROOT/var/lib/kestrum-sim/actions.log"
    run sudo "$SCRIPTS/kestrum-remove.sh" remove
    assert_success
    assert_line "kestrum: the kiosk shell ended: the session and automatic logon in effect before it are back"
    assert_line "kestrum: the gesture-blocking extension of kestrel is removed: touch gestures work again"
    assert_equal "$(cat "$account" "$ROOT/etc/gdm3/custom.conf")" "$before"
    [ ! -e "$ROOT/usr/share/xsessions/kestrum-kiosk.desktop" ] && [ ! -e "$ext" ]
    run actions
    refute_output --partial shutdown
    [ -x "$ROOT/var/lib/kestrum/removal/kestrum-remove.sh" ] && [ -r "$ROOT/var/lib/kestrum/removal/kestrum-common.sh" ]
    # Nothing left to undo: a second run says nothing and succeeds.
    run sudo "$SCRIPTS/kestrum-remove.sh" remove
    assert_success
    assert_output ''
  done
}

@test "purge hands the undo to the change journal when there is one" {
  sim_setup ubuntu-x86_64
  cp "$KESTRUM_TOP/plugins/common/scripts/kestrum-remove.sh" "$SCRIPTS/"
  run sudo "$SCRIPTS/kestrum-remove.sh" purge
  assert_success
  printf 'ks_journal_keep() { :; }\nks_journal_undo_all() { echo "undone newest first"; }\n' >"$SCRIPTS/kestrum-journal.sh"
  sudo "$SCRIPTS/kestrum-remove.sh" remove
  run sudo "$ROOT/var/lib/kestrum/removal/kestrum-remove.sh" purge
  assert_success
  assert_output 'undone newest first'
  run sudo "$SCRIPTS/kestrum-remove.sh" cleanup
  assert_failure 2
}
