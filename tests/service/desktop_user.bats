#!/usr/bin/env bats
# The service path: the daemon launcher as the package's unit starts it (no
# SUDO_USER), on a simulated desktop whose logind shows a log-in on seat0. The
# desktop-user settings reach that user; without a log-in they answer an error.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

bats_require_minimum_version 1.5.0

top=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

setup() {
  [ -x "${KESTRUM_STAGE:-}/kestrumdeamon" ] || skip "no staged suite"
  root=$BATS_TEST_TMPDIR/root
  cp -al "$KESTRUM_STAGE" "$root" 2>/dev/null || cp -a "$KESTRUM_STAGE" "$root"
  # Files the suite rewrites are copies of their own, never the staged ones.
  for f in config/app.yaml config/interface.yaml plugins/osrefinement/scripts/predefinedkey_list.json; do
    [ -e "$root/$f" ] && cp --remove-destination "$KESTRUM_STAGE/$f" "$root/$f"
  done
  rm -f "$root/config/hub.token"
  local http ws
  http=$(free_port) ws=$(free_port)
  while [ "$ws" = "$http" ]; do ws=$(free_port); done
  sed -i -E "s/^( *http_port:).*/\1 $http/; s/^( *websocket_port:).*/\1 $ws/" "$root/config/app.yaml"
  printf -- '---\nnetwork:\n    http_port: %s\n    websocket_port: %s\n' "$http" "$ws" >"$root/config/interface.yaml"
  eval "$("$top/sim/env.sh" ubuntu-x86_64 "$BATS_TEST_TMPDIR/sim")"
  export KESTRUM_SYSROOT KESTRUM_SIM_MACHINE PATH
  # As systemd starts the unit: nobody's SUDO_USER.
  unset SUDO_USER
  # The key list the suite keeps of its own (the installed one is its default).
  keys=$KESTRUM_SYSROOT/var/lib/kestrum/predefinedkey_list.json
}

teardown() {
  [ -n "${daemon:-}" ] && stop_daemon
  return 0
}

start_daemon() {
  rm -f "$root/config/hub.token"
  (cd "$root" && exec setsid ./kestrumdeamon) >>"$BATS_TEST_TMPDIR/daemon.out" 2>&1 3>&- &
  daemon=$!
  local _
  for _ in $(seq 600); do
    [ -s "$root/config/hub.token" ] && ctl status --json 2>/dev/null | jq -e '.plugins | any(. == "osrefinement") and any(. == "lockdown")' \
      >/dev/null && break
    sleep 0.1
  done
  # A library answers once its start-up is over.
  ctl get lockdown unifiedwritefilter >/dev/null && return 0
  echo "the service did not come up" >&2
  cat "$BATS_TEST_TMPDIR/daemon.out" "$root/log/kestrumdeamon.log" >&2
  return 1
}

stop_daemon() {
  kill -TERM "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  daemon=
}

ctl() { "$root/bin/kestrumctl" "$@"; }
# The change journal (the suite's own record, which SQLite rewrites as it reads) is left out.
sysroot_digest() {
  (cd "$KESTRUM_SYSROOT" && find . -type f ! -path './var/lib/kestrum/journal.db*' -print0 | sort -z |
    xargs -0 sha1sum | sha1sum)
}
as_desktop_user() { sudo -u kestrel "$@"; }
# refused_for_no_user KESTRUMCTL-ARGS...: the request ends with the device's 503.
refused_for_no_user() {
  run ctl "$@"
  assert_failure 1
  assert_output --partial "No desktop user is logged in"
  assert_output --partial "status 503"
}
log_out() { sudo loginctl terminate-session "$(loginctl show-seat seat0 -p ActiveSession --value)"; }

@test "service: the seat's logged-in user gets the notification, key and shutdown countdown settings" {
  start_daemon
  [ "$(as_desktop_user gsettings get org.gnome.desktop.notifications show-banners)" = true ]

  run ctl set osrefinement notification '{"state": false}'
  assert_success
  [ "$(as_desktop_user gsettings get org.gnome.desktop.notifications show-banners)" = false ]

  run ctl set lockdown keyboardfilter '{"predefinedkey": {"close": "disable"}}'
  assert_success
  [ "$(as_desktop_user gsettings get org.gnome.desktop.wm.keybindings close)" = "@as []" ]
  run ctl set lockdown keyboardfilter '{"predefinedkey": {"close": "enable"}}'
  assert_success
  [ "$(as_desktop_user gsettings get org.gnome.desktop.wm.keybindings close)" = "['<Alt>F4']" ]

  run ctl set lockdown bootoption \
    '{"bootlogo": {"state": true}, "lockscreen": {"state": true}, "bsdr": {"state": true, "countdown": 42}}'
  assert_success
  grep -qx 'DefaultTimeoutStopSec=42' "$KESTRUM_SYSROOT/home/kestrel/.config/systemd/user.conf.d/90-kestrum-bsdr.conf"
  run ctl get lockdown bootoption --json
  assert_success
  [ "$(jq '.bootoption.bsdr.countdown' <<<"$output")" = 42 ]
}

@test "service: after the log-out the desktop-user features say that no one is logged in; the rest still answer" {
  start_daemon
  log_out

  refused_for_no_user set osrefinement notification '{"state": false}'
  refused_for_no_user set lockdown keyboardfilter '{"predefinedkey": {"close": "disable"}}'
  refused_for_no_user get lockdown keyboardfilter
  refused_for_no_user get osrefinement notification
  # Refused before anything changed: the boot logo and lock screen scripts did not run either.
  local before
  before=$(sysroot_digest)
  run ctl set lockdown bootoption \
    '{"bootlogo": {"state": false}, "lockscreen": {"state": false}, "bsdr": {"state": true, "countdown": 42}}'
  assert_failure 1
  assert_output --partial "No desktop user is logged in"
  [ "$(sysroot_digest)" = "$before" ]

  # A listing answers what it can and says what it left out.
  run --separate-stderr ctl get osrefinement all --json
  assert_success
  jq -e '(.errmsg | endswith("left out: notification, hibernate, touchcontrol"))
         and (has("notification") | not) and (.devicecontrol.whitelist | has("state"))' <<<"$output"
  run --separate-stderr ctl get lockdown all --json
  assert_success
  jq -e '(.errmsg | endswith("left out: bootoption.bsdr, keyboardfilter"))
         and (.bootoption | has("bsdr") | not) and (.bootoption.bootlogo | has("state"))
         and (has("keyboardfilter") | not) and has("unifiedwritefilter")' <<<"$output"
  run ctl get lockdown unifiedwritefilter
  assert_success
  # A snapshot saves the rest and tells what it could not read.
  run --separate-stderr ctl snapshot save "$BATS_TEST_TMPDIR/snap.json"
  assert_success
  [[ "$stderr" == *"note: lockdown: No desktop user is logged in on this device; left out: bootoption.bsdr, keyboardfilter"* ]]
  [[ "$stderr" == *"note: osrefinement: No desktop user"* ]]
  jq -e '.settings | has("lockdown.automaticlogon") and has("osrefinement.devicecontrol")
         and (has("osrefinement.notification") | not) and (has("lockdown.predefinedkey") | not)' \
    "$BATS_TEST_TMPDIR/snap.json"

  # The next log-in is followed without a restart.
  echo "3 kestrel seat0 tty2 wayland user active" >>"$KESTRUM_SYSROOT/var/lib/kestrum-sim/sessions"
  run ctl set osrefinement notification '{"state": false}'
  assert_success
  [ "$(as_desktop_user gsettings get org.gnome.desktop.notifications show-banners)" = false ]
}

@test "service: a start with no one logged in keeps the remembered key bindings" {
  # Through the user's session bus, as a change in the desktop's own settings would be.
  as_desktop_user DBUS_SESSION_BUS_ADDRESS="unix:path=$KESTRUM_SYSROOT/run/user/$(id -u kestrel 2>/dev/null || echo 1000)/bus" \
    gsettings set org.gnome.desktop.wm.keybindings close "['<Super>q']"
  [ "$(as_desktop_user gsettings get org.gnome.desktop.wm.keybindings close)" = "['<Super>q']" ]
  start_daemon
  [ "$(jq -r '.close.customized_keycode' "$keys")" = "['<Super>q']" ]
  stop_daemon

  log_out
  start_daemon
  [ "$(jq -r '.close.customized_keycode' "$keys")" = "['<Super>q']" ]
  [ "$(jq '[.[] | select(.customized_keycode == "")] | length' "$keys")" = 0 ]
}
