#!/usr/bin/env bats
# The kiosk session on a real X server (Xvfb) with its real window manager:
# the breakout key, pressed through the X test extension, ends the session,
# and the next log-on of this boot gets the ordinary desktop.

load helper

setup() {
  sim_setup ubuntu-x86_64
  for n in $(seq 70 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 3>&- &
    XVFB=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; kill -0 "$XVFB" 2>/dev/null || break; sleep 0.05; done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$XVFB" 2>/dev/null; then export DISPLAY=:$n; return 0; fi
  done
  fail "no free X display"
}

teardown() {
  [ -n "${SESSION:-}" ] && kill "$SESSION" 2>/dev/null
  [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null
  return 0
}

@test "the breakout key ends the kiosk session; the next log-on of this boot starts the desktop" {
  app=$BATS_TEST_TMPDIR/app
  printf '#!/bin/sh\necho $$ >"%s.pid"\nexec sleep 300\n' "$app" >"$app" && chmod +x "$app"
  printf '# kiosk\nuser="kestrel"\nmode="0"\napp="%s"\naction="3"\n' "$app" >"$ROOT/etc/kestrum/kiosk.conf"
  echo '{"breakoutkey":"F12"}' >"$SCRIPTS/shelllauncher_info.json"
  sudo -u kestrel "$SCRIPTS/kiosk_session.sh" >"$BATS_TEST_TMPDIR/session.log" 2>&1 3>&- &
  SESSION=$!
  for _ in $(seq 200); do grep -q ready "$BATS_TEST_TMPDIR/session.log" && [ -s "$app.pid" ] && break; sleep 0.05; done
  grep -q ready "$BATS_TEST_TMPDIR/session.log" || fail "the breakout key was not bound: $(cat "$BATS_TEST_TMPDIR/session.log")"
  pgrep -x matchbox-window >/dev/null || pgrep -f matchbox-window-manager >/dev/null
  /usr/bin/python3 - <<'PY'
from Xlib import X, XK, display
from Xlib.ext import xtest
d = display.Display()
code = d.keysym_to_keycode(XK.string_to_keysym("F12"))
xtest.fake_input(d, X.KeyPress, code)
xtest.fake_input(d, X.KeyRelease, code)
d.sync()
PY
  for _ in $(seq 200); do kill -0 "$SESSION" 2>/dev/null || break; sleep 0.05; done
  run kill -0 "$SESSION"
  assert_failure
  SESSION=
  # Ended with the session, not left behind (a zombie no one reaps counts as ended).
  run ps -o stat= -p "$(cat "$app.pid")"
  [[ $output != [^Z]* ]] || fail "the kiosk application outlived its session: $output"
  assert_equal "$(cat "$ROOT/home/kestrel/.cache/kestrum/kiosk-breakout")" "$(cat "$ROOT/proc/sys/kernel/random/boot_id")"
  # The display manager logs on again: this boot, into the desktop with the console.
  sudo -u kestrel "$SCRIPTS/kiosk_session.sh"
  run actions
  assert_line 'gnome-session --session=ubuntu (kestrel)'
}
