#!/usr/bin/env bats
# The staged launchers with small stand-in children in a throw-away root.

setup() {
  load /usr/lib/bats/bats-support/load.bash
  load /usr/lib/bats/bats-assert/load.bash
  data=$BATS_TEST_DIRNAME/testdata
  root=$BATS_TEST_TMPDIR/root
  mkdir -p "$root/config" "$root/hub" "$root/plugins/a" "$root/plugins/b" "$root/console" "$BATS_TEST_TMPDIR/bin"
  ln -s "${KESTRUM_STAGE:?}/kestrumdeamon" "$root/kestrumdeamon"
  ln -s "$KESTRUM_STAGE/kestrumlauncher" "$root/kestrumlauncher"
  cp "$data/child.sh" "$root/hub/hub.sh"
  cp "$data/child.sh" "$root/plugins/a/a.sh"
  cp "$data/child.sh" "$root/plugins/b/b.sh"
  cp "$data/child.sh" "$root/console/console.sh"
  cp "$data/systemctl" "$BATS_TEST_TMPDIR/bin/systemctl"
  export PATH="$BATS_TEST_TMPDIR/bin:$PATH"
  export CHILD_LOG=$BATS_TEST_TMPDIR/children.log SYSTEMCTL_LOG=$BATS_TEST_TMPDIR/systemctl.log
  : >"$CHILD_LOG"
  : >"$SYSTEMCTL_LOG"
  out=$BATS_TEST_TMPDIR/launcher.out
  base=$((20000 + RANDOM % 30000))
  pids=()
}

teardown() {
  touch "$root"/*/*.sh.quit "$root"/plugins/*/*.sh.quit 2>/dev/null || true
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}

write_config() { # DAEMON_MODE [HTTP_PORT]
  cat >"$root/config/app.yaml" <<YAML
frontend: {name: console, path: console/console.sh}
backend: {name: hub, path: hub/hub.sh}
plugins:
  - {name: a, path: plugins/a/a.sh, args: "one   two"}
  - {name: b, path: ./plugins/b/b.sh}
  - {name: ghost, path: plugins/none/missing}
network: {http_port: ${2:-$base}, websocket_port: $((base + 1))}
daemon_mode: $1
request_timeout_seconds: 45
unknown_key: ignored
YAML
}

# start PROGRAM: runs it from the root in the background, output in $out.
start() {
  "$root/$1" >"$out" 2>"$out.err" 3>&- &
  launcher=$!
  pids+=("$launcher")
}

wait_for() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

# ended_with STATUS: waits for the launcher and checks how it ended.
ended_with() {
  local rc=0
  wait "$launcher" || rc=$?
  [ "$rc" = "$1" ] || { echo "launcher ended with $rc" >&2; cat "$out" >&2; return 1; }
}

# gone PID: the process has ended (a zombie that nobody reaped counts as ended).
gone() {
  ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

logged() { grep -qF -- "$1" "$out"; }
# listening_inode PORT: the socket listening on 127.0.0.1:PORT; with "6", on [::1]:PORT.
listening_inode() {
  if [ "${2:-}" = 6 ]; then
    awk -v at="$(printf '00000000000000000000000001000000:%04X' "$1")" '$2 == at && $4 == "0A" { print $10 }' /proc/net/tcp6
  else
    awk -v at="$(printf '0100007F:%04X' "$1")" '$2 == at && $4 == "0A" { print $10 }' /proc/net/tcp
  fi
}
child_did() { grep -qxF -- "$1" "$CHILD_LOG"; }
child_started() { grep -q "^$1 start " "$CHILD_LOG"; }
started_times() { [ "$(grep -c "^$1 start " "$CHILD_LOG")" -ge "$2" ]; }
msg_count() { jq -r .msg "$out" 2>/dev/null | grep -cxF -- "$1"; }

# field CHILD KEY: a value from the child's start line (pid, pgid, cwd, args).
field() { sed -nE "s/^$1 start .*$2=([^ ]*).*/\1/p" "$CHILD_LOG" | head -1; }

@test "daemon launcher: own groups and folders, READY after the plugins, SIGTERM stops every group" {
  write_config false
  export NOTIFY_SOCKET=$BATS_TEST_TMPDIR/notify.sock
  python3 "$data/notify_listen.py" "$NOTIFY_SOCKET" plugins/a/a.sh plugins/b/b.sh \
    >"$BATS_TEST_TMPDIR/notify.out" 2>&1 3>&- &
  pids+=("$!")
  wait_for test -S "$NOTIFY_SOCKET"
  start kestrumdeamon

  wait_for grep -q 'b.sh running' "$BATS_TEST_TMPDIR/notify.out"
  run cat "$BATS_TEST_TMPDIR/notify.out"
  assert_line "READY=1"
  assert_line "plugins/a/a.sh running=True"
  assert_line "plugins/b/b.sh running=True"

  wait_for child_started hub
  wait_for child_started a
  wait_for child_started b
  for c in hub a b; do
    [ "$(field "$c" pgid)" = "$(field "$c" pid)" ]
    [ "$(field "$c" pgid)" != "$(ps -o pgid= -p "$launcher" | tr -d ' ')" ]
  done
  [ "$(field hub cwd)" = "$root/hub" ]
  [ "$(field a cwd)" = "$root/plugins/a" ]
  grep -q '^a start .* args=one two$' "$CHILD_LOG"
  logged "plugins/none/missing not exist"
  run cat "$root/config/interface.yaml"
  # The ports chosen, and the request time budget copied for the hub's clients.
  assert_output --regexp "^---
network:
    http_port: [0-9]+
    websocket_port: [0-9]+
request_timeout_seconds: 45$"
  # The hub is handed the sockets the launcher listens on at the published
  # ports, on both loopbacks (this machine has ::1), as socket activation
  # does; nobody else gets them.
  local http ws
  http=$(sed -nE 's/ *http_port: //p' "$root/config/interface.yaml")
  ws=$(sed -nE 's/ *websocket_port: //p' "$root/config/interface.yaml")
  assert_equal "$(field hub handed)" "4:$(field hub pid):http:http:websocket:websocket$(
    for s in "$http" "$http 6" "$ws" "$ws 6"; do
      # shellcheck disable=SC2086 # port and family as two words
      printf ':socket:[%s]' "$(listening_inode $s)"
    done)"
  [[ "$(field a handed)" == :::* && "$(field a handed)" != *socket:* ]]

  # The stand-in hub writes no token; the real one does, and it goes at the stop too.
  echo 0123abcd >"$root/config/hub.token"
  kill -TERM "$launcher"
  ended_with 0
  wait_for child_did "hub INT"
  wait_for child_did "a INT"
  wait_for child_did "b INT"
  # Nothing points a client at a port the suite no longer holds.
  [ ! -e "$root/config/interface.yaml" ] && [ ! -e "$root/config/hub.token" ]
  [ "$(jq -r .msg "$out" | grep -m1 -E '^(received signal|quit_process|Stop plugins)')" = "received signal: terminated" ]
  logged '"msg":"End Kestrum Daemon!"'
  # Every line of the log file is a record.
  run jq -e 'select((.time | test("^[0-9-]{10}T[0-9:.]+(Z|[+-][0-9]{2}:[0-9]{2})$")) and .level == "INFO" and (.msg | type) == "string") | 1' \
    "$root/log/kestrumdeamon.log"
  assert_success
  [ "$(grep -c . <<<"$output")" = "$(wc -l <"$root/log/kestrumdeamon.log")" ]
}

@test "daemon launcher: a plugin that ends at once is logged and started again after longer pauses while the others keep running" {
  write_config false
  EXIT_AT_ONCE=a start kestrumdeamon
  wait_for logged '"msg":"run_a output end"'
  logged '"msg":"a failed with exit status 3"'
  logged '"msg":"run_a output a says hello'
  wait_for child_started b
  # Started again after a pause that doubles: stopped in the second one.
  wait_for logged '"msg":"a ended; starting it again in 2 s"'
  logged '"msg":"a ended; starting it again in 1 s"'
  kill -0 "$launcher"
  run child_did "b INT"
  assert_failure
  kill -INT "$launcher"
  ended_with 0
  logged '"msg":"received signal: interrupt"'
  wait_for child_did "b INT"
  # The stop found it ended and signalled no group in its name.
  logged '"msg":"[Stop plugins!] cmd empty"'
  run logged 'kill a error'
  assert_failure
}

@test "daemon launcher: what the real hub says on standard error is kept in the run log" {
  write_config false
  cp "$KESTRUM_STAGE/hub/kestrum-hub" "$root/hub/kestrum-hub"
  sed -i 's|path: hub/hub.sh|path: hub/kestrum-hub|' "$root/config/app.yaml"
  start kestrumdeamon
  wait_for test -s "$root/config/hub.token"
  local ws
  ws=$(sed -nE 's/ *websocket_port: //p' "$root/config/interface.yaml")
  # A plugin connection from another user: the hub refuses it and says so.
  chmod 755 "$BATS_TEST_TMPDIR"
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
s.recv(100)' "$ws"
  wait_for grep -qF '"msg":"hub stderr: kestrum-hub: refused a plugin connection from uid 65534"' "$root/log/kestrumdeamon.log"
  kill -TERM "$launcher"
  ended_with 0
}

@test "daemon launcher: a killed hub or plugin client is started again and stopped with the rest" {
  write_config false
  start kestrumdeamon
  wait_for child_started b
  for c in hub a; do
    kill -KILL "$(field "$c" pid)"
    wait_for started_times "$c" 2
    logged "\"msg\":\"$c ended; starting it again in 1 s\""
  done
  kill -0 "$(field b pid)"
  kill -TERM "$launcher"
  ended_with 0
  for c in hub a b; do wait_for child_did "$c INT"; done
}

@test "daemon launcher: a stop ends the background jobs of the children too" {
  write_config false
  BACKGROUND_JOB=a start kestrumdeamon
  wait_for grep -q '^a job ' "$CHILD_LOG"
  local job
  job=$(sed -nE 's/^a job pid=([0-9]+)$/\1/p' "$CHILD_LOG")
  kill -TERM "$launcher"
  ended_with 0
  wait_for child_did "a INT"
  wait_for gone "$job"
  logged "outlived the interrupt; terminating it"
}

@test "daemon launcher: no free port starts nothing and fails" {
  write_config false 70000
  export NOTIFY_SOCKET=$BATS_TEST_TMPDIR/notify.sock
  run "$root/kestrumdeamon"
  assert_failure 1
  assert_output --partial "no free port pair"
  [ ! -s "$CHILD_LOG" ]
}

@test "session launcher: closing the console shuts down once; the service is stopped first" {
  write_config false
  start kestrumlauncher
  wait_for child_started console
  [ "$(field console pgid)" = "$(ps -o pgid= -p "$launcher" | tr -d ' ')" ]
  wait_for child_started a
  run cat "$SYSTEMCTL_LOG"
  assert_output "stop kestrum"

  touch "$root/console/console.sh.quit"
  ended_with 0
  wait_for child_did "hub INT"
  wait_for child_did "a INT"
  wait_for child_did "b INT"
  [ "$(msg_count "frontend_quit")" = 1 ]
  [ "$(msg_count "Stop plugins!")" = 1 ]
  [ "$(msg_count "kestrum launcher exit")" = 1 ]
}

@test "session launcher: one instance per root; SIGINT kills the console and stops the children" {
  write_config false
  start kestrumlauncher
  wait_for child_started console
  run "$root/kestrumlauncher"
  assert_failure 1
  assert_output --partial "Another instance of the program is already running"
  [ "$(stat -c %a "$root/kestrumlauncher.lock")" = 600 ]
  kill -0 "$launcher"

  kill -INT "$launcher"
  ended_with 0
  logged '"msg":"received signal: interrupt"'
  wait_for child_did "b INT"
  wait_for child_did "hub INT"
  wait_for gone "$(field console pid)"
}

# daemon_mode_with_fleet_agent STATE EXPECTED_SYSTEMCTL_CALLS
daemon_mode_with_fleet_agent() {
  write_config true
  python3 "$data/tcp_listen.py" >"$BATS_TEST_TMPDIR/port" 3>&- &
  pids+=("$!")
  wait_for test -s "$BATS_TEST_TMPDIR/port"
  printf -- '---\nnetwork:\n    http_port: %s\n    websocket_port: 1\n' "$(cat "$BATS_TEST_TMPDIR/port")" \
    >"$root/config/interface.yaml"
  FMAGENT_STATE=$1 start kestrumlauncher
  wait_for child_started console
  logged '"msg":"check_backend_ready end :1"'
  touch "$root/console/console.sh.quit"
  ended_with 0
  run cat "$SYSTEMCTL_LOG"
  assert_output "$2"
  # The service runs the hub and plugins; the session launcher only the console.
  run grep -c ' start ' "$CHILD_LOG"
  assert_output 1
}

@test "session launcher in daemon mode: fleet agent active keeps the service" {
  daemon_mode_with_fleet_agent active "start kestrum
check fmagent"
}

@test "session launcher in daemon mode: fleet agent inactive stops the service" {
  daemon_mode_with_fleet_agent inactive "start kestrum
check fmagent
stop kestrum"
}
