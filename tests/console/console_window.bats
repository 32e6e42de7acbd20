#!/usr/bin/env bats
# The real console window under Xvfb: embedded page, bridge, close question.

setup() {
  load '/usr/lib/bats/bats-support/load'
  load '/usr/lib/bats/bats-assert/load'
  console=${KESTRUM_STAGE:?run through make test}/console/console
  [ -x "$console" ] || fail "no staged console at $console"
  root=$BATS_TEST_TMPDIR/root
  mkdir -p "$root/console" "$root/config" "$root/fb"
  cd "$root/console" || exit 1
  # GTK and WebKit keep caches for the life of the process; leaks are not ours to judge here.
  export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1
}

# run_console ANSWER [PAGE]: runs the window until it ends by itself (60 s at most).
run_console() {
  local answer=$1 page=${2:-}
  run timeout 60 xvfb-run -a -s "-screen 0 1280x800x24 -fbdir $root/fb" \
    env KESTRUM_CONSOLE_TEST_ANSWER="$answer" KESTRUM_CONSOLE_URL="$page" "$console"
}

log_texts() { cut -c21- app.log; }

teardown() {
  [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true
  [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "${listener:-}" ] || kill "$listener" 2>/dev/null || true
}

# listen_on AS_USER: two loopback ports held by a listener running as AS_USER
# (its pid in $listener); their numbers in $http and $ws.
listen_on() {
  setpriv --reuid="$1" --regid="$1" --clear-groups /usr/bin/python3 -c '
import socket, sys, time
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0)); s.listen(8)
print(*[s.getsockname()[1] for s in held], flush=True)
time.sleep(600)' >"$BATS_TEST_TMPDIR/ports" 3>&- &
  listener=$!
  local _
  for _ in $(seq 100); do [ -s "$BATS_TEST_TMPDIR/ports" ] && break; sleep 0.1; done
  read -r http ws <"$BATS_TEST_TMPDIR/ports"
}

@test "the page reaches every bound method through the bridge" {
  # The suite's own hub ports: the page gets the token.
  listen_on "$(id -u)"
  printf -- '---\nnetwork:\n    http_port: %s # 100%%\n    websocket_port: %s\n' "$http" "$ws" > ../config/interface.yaml
  printf 'tok123\n' > ../config/hub.token
  printf '#!/bin/sh\nprintf "%%s\\n" "$#" "$1" > browser-args\necho opened\n' > run_browser.sh
  chmod +x run_browser.sh

  run_console no "file://$BATS_TEST_DIRNAME/bridge_page.html?mode=no"
  assert_success
  results=$(log_texts | sed -n 's/^RESULTS //p')
  [ -n "$results" ] || fail "no results in app.log: $(cat app.log)"
  check() { [ "$(jq -c "$1" <<<"$results")" = "$2" ] || fail "$1 = $(jq -c "$1" <<<"$results"), want $2"; }
  check .version.value '"Version: 2.0.7 Build: 26102215 VersionType: release"'
  check .user.value "\"$(id -un)\""
  check .server.value "\"---\\nnetwork:\\n    http_port: $http # 100%\\n    websocket_port: $ws\\n\""
  check .tokenMatches true
  kill "$listener"
  check .eulaBefore.value false
  check .eulaAfter.value true
  check .versionAfter.value '"Version: 9.9.9 Build: 1 VersionType: beta"'
  check .userAfter.value '"operator"'
  check .browser '{"value":null}'
  check .dialog.value '""'
  check .unknown.error '"unknown method NoSuchMethod"'
  [ "$(cat browser-args)" = "$(printf '1\nhttp://127.0.0.1:9/a b;$(touch pwned)')" ]
  [ ! -e pwned ]
  [ -f eula ]

  log_texts | grep -qx 'Create Log, Starting the application...'
  log_texts | grep -qx 'text with "quotes", 100% and 中文'
  log_texts | grep -qx 'ClickCLOSE'
  log_texts | grep -qx 'Dialog result: No'
  log_texts | grep -qx 'still open'
  if log_texts | grep -qx Shutdown; then fail "Quit must skip the shutdown hook"; fi
  grep -q 'tok123' app.log && fail "the token must never be logged"
  assert_output --partial 'Error: Received data is not a string'
  assert_output --partial 'Received translation setting: ko-KR'
  assert_output --partial 'test: dialog "이미지 파일 선택"'
  assert_output --partial 'test: dialog "종료하시겠습니까 ?"'
  assert_output --partial 'opened'
}

@test "the page gets no token while another user holds the hub's ports" {
  [ "$(id -u)" = 0 ] || skip "a listener of another user needs root"
  chmod 755 "$BATS_TEST_TMPDIR"
  listen_on 65534
  printf -- '---\nnetwork:\n    http_port: %s\n    websocket_port: %s\n' "$http" "$ws" > ../config/interface.yaml
  printf 'tok123\n' > ../config/hub.token
  printf '#!/bin/sh\necho opened\n' > run_browser.sh
  chmod +x run_browser.sh
  run_console no "file://$BATS_TEST_DIRNAME/bridge_page.html?mode=no"
  kill "$listener"
  results=$(log_texts | sed -n 's/^RESULTS //p')
  [ "$(jq -c .tokenMatches <<<"$results")" = false ] || fail "the token was handed over: $results"
  assert_output --partial "not handing the hub token to the page: port $http is held by uid 65534"
}

@test "Yes closes the window and logs Shutdown" {
  touch app.log
  run_console yes "file://$BATS_TEST_DIRNAME/bridge_page.html?mode=yes"
  assert_success
  assert_output --partial 'test: dialog "關閉?"'
  log_texts | grep -qx 'Has Log, Starting the application...'
  log_texts | grep -qx 'Dialog result: Yes'
  [ "$(log_texts | tail -1)" = Shutdown ]
}

@test "Disagree on the agreement ends the console without recording it" {
  printf -- '---\nnetwork:\n    http_port: 1\n' > ../config/interface.yaml
  # A display of its own: Xvfb picks a free number and says which.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$BATS_TEST_TMPDIR/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -s "$BATS_TEST_TMPDIR/display" ] && break
    sleep 0.1
  done
  [ -s "$BATS_TEST_TMPDIR/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$BATS_TEST_TMPDIR/display")
  "$console" >"$BATS_TEST_TMPDIR/console.out" 2>"$BATS_TEST_TMPDIR/console.err" 3>&- &
  pid=$!
  # No ./eula: the embedded UI asks for the agreement, just after it announces
  # its language. The operator declines with the keyboard: a click on the
  # dialog's text, Tab to its first button (Disagree), Return.
  for _ in $(seq 1 300); do
    grep -q "Received translation setting" "$BATS_TEST_TMPDIR/console.err" && break
    sleep 0.2
  done
  for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool mousemove 480 340 click 1 key Tab Return
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then fail "the console is still open"; fi
  status=0
  wait "$pid" || status=$?
  pid=
  assert_equal "$status" 0
  [ ! -e eula ] || fail "declining wrote the agreement marker"
  if log_texts | grep -qx ClickCLOSE; then fail "quitting from the page must not ask to close"; fi
}

@test "the embedded UI is painted in the window" {
  printf -- '---\nnetwork:\n    http_port: 1\n' > ../config/interface.yaml
  # The window stays until the test ends it; screenshots are taken meanwhile,
  # until the UI (which fills the window) has painted, for 60 s at most.
  xvfb-run -a -s "-screen 0 1280x800x24 -fbdir $root/fb" "$console" 3>&- &
  pid=$!
  colours=0
  for _ in $(seq 1 120); do
    sleep 0.5
    [ -s "$root/fb/Xvfb_screen0" ] || continue
    colours=$(convert "xwd:$root/fb/Xvfb_screen0" -crop 960x680+0+0 -format '%k' info: 2>/dev/null || echo 0)
    [ "$colours" -gt 2 ] && break
  done
  pkill -TERM -P "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  [ "$colours" -gt 2 ] || fail "blank window ($colours colours)"
}
