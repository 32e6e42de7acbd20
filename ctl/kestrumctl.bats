#!/usr/bin/env bats
# kestrumctl against the staged hub, agent and genplug on the simulated devices:
# one desktop for the whole file, and the others where a test needs them.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load suite

bats_require_minimum_version 1.5.0

setup_file() {
  [ -x "${KESTRUM_STAGE:-}/bin/kestrumctl" ] || skip "no staged kestrumctl"
  # Package installs take a second each, so a kernel installation shows its
  # progress; a simulated minute is a second, so tool runs end quickly.
  export KESTRUM_SIM_PACKAGE_S=1 KESTRUM_SIM_MINUTE_S=1
  suite_start ubuntu-x86_64 "$BATS_FILE_TMPDIR"
  export SHARED_SUITE=$SUITE_DIR
}

# A test that starts another device ends it, even when it fails half-way.
teardown() {
  if [ -n "${SUITE_DIR:-}" ] && [ "$SUITE_DIR" != "${SHARED_SUITE:-}" ]; then suite_stop; fi
}

teardown_file() { suite_stop; }

# other_root TOKEN PORT: an install tree of kestrumctl alone, pointing at PORT
# with TOKEN (no token file when TOKEN is empty).
other_root() {
  local root=$BATS_TEST_TMPDIR/other
  mkdir -p "$root/bin" "$root/config"
  cp "$SUITE_ROOT/bin/kestrumctl" "$root/bin/"
  printf -- '---\nnetwork:\n    http_port: %s\n    websocket_port: 1\n' "$2" >"$root/config/interface.yaml"
  [ -z "$1" ] || printf '%s' "$1" >"$root/config/hub.token"
  echo "$root/bin/kestrumctl"
}

@test "status shows the hub, its plugins with their versions and the system" {
  run ctl status
  assert_success
  assert_line --regexp "^hub +running on 127\.0\.0\.1:$SUITE_PORT$"
  assert_line --regexp '^plugin osrefinement +2\.0\.7$'
  assert_line --regexp '^plugin lockdown +2\.0\.7$'
  assert_line --regexp '^osName +Ubuntu$'
  run ctl status --json
  assert_success
  assert_equal "$(jq -c '.plugins' <<<"$output")" '["general","lockdown","osrefinement","toolbench"]'
  assert_equal "$(jq -r '.system.arch' <<<"$output")" x86_64
}

@test "get reads a state item as a table or JSON; what the hub cannot route is refused" {
  run ctl get lockdown automaticlogon
  assert_success
  assert_line --regexp '^automaticlogon\.user +kestrel$'
  assert_line --regexp '^automaticlogon\.userlist +kestrel, guest$'
  run ctl --json get osrefinement notification
  assert_success
  assert_equal "$(jq -c . <<<"$output")" '{"notification":{"state":true}}'
  run ctl get nosuch all
  assert_failure 1
  assert_output --partial "plugin not found"
}

@test "set changes a setting and confirms it; a long change shows its progress until 100" {
  run ctl set osrefinement crashscreen '{"crashscreen":{"state":true}}'
  assert_success
  assert_equal "$(ctl --json get osrefinement crashscreen | jq -c .)" '{"crashscreen":{"state":true}}'

  # Not a terminal: one plain line per progress value, ending at 100.
  run --separate-stderr ctl set osrefinement realtime '{"realtime":{"state":true,"type":"standard"}}'
  assert_success
  assert_equal "$output" "osrefinement realtime: done"
  [[ $stderr == *"osrefinement realtime: 100%"* ]] || fail "no progress lines: $stderr"
  [ "$(grep -c '^osrefinement realtime: [0-9]*%$' <<<"$stderr")" -ge 2 ] || fail "no progress before 100: $stderr"
  assert_equal "$(ctl --json get osrefinement realtime | jq -r .realtime.sync.progress)" 100

  # On a terminal: a bar that redraws itself.
  printf '{"state":false}' >"$BATS_TEST_TMPDIR/body.json"
  run script -qec "$SUITE_ROOT/bin/kestrumctl set osrefinement softwareupdate @$BATS_TEST_TMPDIR/body.json" /dev/null
  assert_success
  assert_output --regexp 'osrefinement softwareupdate \[#+\] 100% done'
  assert_equal "$(ctl --json get osrefinement softwareupdate | jq -c .softwareupdate.state)" false
}

@test "set: the write filter's install and initrd rebuild run as a long change that ends in the new state" {
  local root
  root=$(ctl --json get lockdown unifiedwritefilter | jq -r '.unifiedwritefilter.diskprotection | keys[0]')
  run --separate-stderr ctl set lockdown unifiedwritefilter \
    "{\"diskwritefilter\":{\"state\":true,\"settings\":{\"memory\":{\"state\":true,\"size\":256}}},\"diskprotection\":{\"$root\":true}}"
  assert_success
  assert_equal "$output" "lockdown unifiedwritefilter: done"
  [[ $stderr == *"lockdown unifiedwritefilter: 100%"* ]] || fail "no progress: $stderr"
  assert_equal "$(ctl --json get lockdown unifiedwritefilter | jq -c .unifiedwritefilter.diskwritefilter.state)" true
  run ctl set lockdown unifiedwritefilter "{\"diskwritefilter\":{\"state\":false},\"diskprotection\":{\"$root\":false}}"
  assert_success
  assert_equal "$(ctl --json get lockdown unifiedwritefilter | jq -c .unifiedwritefilter.diskwritefilter.state)" false
}

@test "a change longer than the request time budget answers at once and ends; other requests are answered meanwhile" {
  # A budget of 2 s, and a write filter install whose one package takes 4 s.
  SUITE_REQUEST_TIMEOUT=2 KESTRUM_SIM_PACKAGE_S=4 suite_start ubuntu-x86_64 "$BATS_TEST_TMPDIR/budget"
  [ "$(curl -s -H "X-Kestrum-Token: $(cat "$SUITE_ROOT/config/hub.token")" \
    "http://127.0.0.1:$SUITE_PORT/api/v1/hub/settings" | jq .request_timeout_seconds)" = 2 ]
  local root started=$SECONDS
  root=$(ctl --json get lockdown unifiedwritefilter | jq -r '.unifiedwritefilter.diskprotection | keys[0]')
  ctl set lockdown unifiedwritefilter \
    "{\"diskwritefilter\":{\"state\":true,\"settings\":{\"memory\":{\"state\":true,\"size\":256}}},\"diskprotection\":{\"$root\":true}}" \
    >"$BATS_TEST_TMPDIR/change.out" 2>&1 &
  local change=$! answered=0
  while kill -0 "$change" 2>/dev/null; do
    run ctl get osrefinement crashscreen
    assert_success
    answered=$((answered + 1))
  done
  wait "$change" || fail "the change failed: $(cat "$BATS_TEST_TMPDIR/change.out")"
  (( SECONDS - started > 2 )) || fail "the change did not outlast the budget"
  ((answered > 0))
  assert_equal "$(ctl --json get lockdown unifiedwritefilter | jq -c .unifiedwritefilter.diskwritefilter.state)" true
}

@test "set: the device's refusal ends with 1, bad JSON and usage errors with 2 before anything is sent" {
  run ctl set osrefinement realtime '{}'
  assert_failure 1
  assert_output --partial "refused by the device"
  for bad in '{"state":' '@/nonexistent/body.json' ''; do
    run ctl set osrefinement notification "$bad"
    assert_failure 2
  done
  run ctl set osrefinement
  assert_failure 2
  run ctl frobnicate
  assert_failure 2
  run ctl set --help
  assert_success
  assert_output --partial "ACTION"
}

@test "hub down, a wrong token and an unreadable token end with 69 and 77" {
  run "$(other_root "$(cat "$SUITE_ROOT/config/hub.token")x" "$SUITE_PORT")" status
  assert_failure 77
  assert_output --partial "access refused"

  rm -rf "$BATS_TEST_TMPDIR/other"
  run "$(other_root "" "$SUITE_PORT")" status
  assert_failure 69
  assert_output --partial "hub not running"

  rm -rf "$BATS_TEST_TMPDIR/other"
  run "$(other_root "$(cat "$SUITE_ROOT/config/hub.token")" "$(free_port)")" status
  assert_failure 69
  assert_output --partial "hub not running"

  # A user who may not read the token (it is root's, mode 600).
  local root=$BATS_TEST_TMPDIR/other
  chmod 755 "$BATS_TEST_TMPDIR" "$root" "$root/bin" "$root/config"
  chmod 600 "$root/config/hub.token"
  run setpriv --reuid=65534 --regid=65534 --clear-groups "$root/bin/kestrumctl" status
  assert_failure 77
  assert_output --partial "access refused: $root/config/hub.token is not readable"
}

@test "a listener of another user on the hub's port gets no token and is not believed" {
  local port dir=$BATS_TEST_TMPDIR/impostor
  port=$(free_port)
  mkdir -p "$dir" && chmod 777 "$BATS_TEST_TMPDIR" "$dir"
  # Answers every request as a hub would, and keeps what it was sent.
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        open(sys.argv[2], "ab").write(str(self.headers).encode())
        body = b"{\"plugins\":[\"forged\"]}"
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
' "$port" "$dir/received" 3>&- &
  local impostor=$!
  local _
  for _ in $(seq 100); do
    python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])))' "$port" 2>/dev/null && break
    sleep 0.1
  done
  run "$(other_root "$(cat "$SUITE_ROOT/config/hub.token")" "$port")" status
  kill "$impostor" 2>/dev/null || true
  assert_failure 77
  assert_output --partial "runs as uid 65534"
  assert_output --partial "no token was sent"
  [ ! -s "$dir/received" ] || fail "the impostor was sent: $(cat "$dir/received")"
}

@test "snapshot save replaces a planted link instead of writing through it; huge or deep files are refused" {
  local dir=$BATS_TEST_TMPDIR/shared
  mkdir -p "$dir"
  echo precious >"$BATS_TEST_TMPDIR/victim"
  for name in snap.json snap.json.new; do ln -sf "$BATS_TEST_TMPDIR/victim" "$dir/$name"; done
  run ctl snapshot save "$dir/snap.json"
  assert_success
  assert_equal "$(cat "$BATS_TEST_TMPDIR/victim")" precious
  [ ! -L "$dir/snap.json" ] && jq -e '.kestrum_snapshot == 1' "$dir/snap.json"

  python3 -c 'print("{\"kestrum_snapshot\":1,\"settings\":{\"x\":" + "[" * 100000 + "]" * 100000 + "}}")' \
    >"$BATS_TEST_TMPDIR/deep.json"
  head -c 5000000 /dev/zero | tr '\0' ' ' >"$BATS_TEST_TMPDIR/huge.json"
  for file in deep.json huge.json; do
    run ctl snapshot apply "$BATS_TEST_TMPDIR/$file"
    assert_failure 2
  done
  run ctl snapshot apply "$BATS_TEST_TMPDIR/deep.json"
  assert_output --partial "nests deeper than 32 levels"
  run ctl snapshot apply "$BATS_TEST_TMPDIR/huge.json"
  assert_output --partial "is larger than 4 MB"
}

@test "--timeout ends a request to a hub that accepts and never answers, and says so" {
  # A listener that takes the connection and reads, but never answers.
  local port ready=$BATS_TEST_TMPDIR/silent.ready
  port=$(free_port)
  python3 -c 'import socket,sys,time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8); open(sys.argv[2], "w").close()
conns = []
while True:
    c, _ = s.accept(); conns.append(c)' "$port" "$ready" 3>&- &
  local silent=$!
  while [ ! -e "$ready" ]; do sleep 0.05; done
  # Ended by the test's own limit if --timeout did nothing.
  run timeout 20 "$(other_root token "$port")" --timeout 2 status
  kill "$silent"
  assert_failure 1
  assert_output --partial "no answer from the hub within 2 s"
}

@test "tool runs a Toolbench action and --wait follows the run to its end" {
  run ctl tool stress cpu_stress run '{"cpu_count":1,"duration":2}' --wait
  assert_success
  assert_line --regexp '^result +passed$'
  assert_line --regexp '^state +completed$'
  assert_output --partial 'cpu_stress: passed after'
  run ctl --json tool stress cpu_stress state
  assert_success
  assert_equal "$(jq -r .result <<<"$output")" passed
  run ctl tool stress cpu_stress run '{"cpu_count":0}'
  assert_failure 1
  assert_output --partial "cpu_count"
}

@test "a snapshot applied to a device with other settings makes it save the same document; a dry run changes nothing" {
  run ctl snapshot save "$BATS_TEST_TMPDIR/a.json"
  assert_success
  assert_output --partial "saved 11 settings to $BATS_TEST_TMPDIR/a.json"
  jq -e '.kestrum_snapshot == 1 and .platform.arch == "x86_64" and .platform.os == "Ubuntu"' "$BATS_TEST_TMPDIR/a.json"
  cp "$BATS_TEST_TMPDIR/a.json" "$BATS_FILE_TMPDIR/desktop.json"

  # The second device, with other settings.
  suite_start ubuntu-x86_64 "$BATS_TEST_TMPDIR/b"
  ctl set osrefinement notification '{"state":false}'
  ctl set osrefinement crashscreen '{"crashscreen":{"state":true}}'
  ctl set lockdown keyboardfilter '{"breakoutkey":"F5"}'
  ctl set lockdown automaticlogon '{"state":true,"user":"guest"}'
  # Reading the state settles what a first reading sets up (menu entries).
  ctl get osrefinement all >/dev/null
  local before
  before=$(sysroot_digest)

  run ctl snapshot apply "$BATS_TEST_TMPDIR/a.json" --dry-run
  assert_success
  assert_line --regexp '^osrefinement\.notification +change: \{"state":false\} -> \{"state":true\}$'
  assert_line --regexp '^lockdown\.breakoutkey +change: \{"breakoutkey":"F5"\} -> \{"breakoutkey":"Disable"\}$'
  assert_line --regexp '^lockdown\.predefinedkey +unchanged$'
  assert_line "dry run: nothing was changed"
  assert_equal "$(sysroot_digest)" "$before"
  # A dry run judges types as the device reports them.
  jq '.settings["osrefinement.notification"] = {"state":"yes"}' "$BATS_TEST_TMPDIR/a.json" >"$BATS_TEST_TMPDIR/typo.json"
  run ctl snapshot apply "$BATS_TEST_TMPDIR/typo.json" --dry-run
  assert_failure 1
  assert_line --regexp '^osrefinement\.notification +refused: state is not of the type this device reports: '

  run --separate-stderr ctl --json snapshot apply "$BATS_TEST_TMPDIR/a.json"
  assert_success
  for key in lockdown.breakoutkey lockdown.automaticlogon osrefinement.notification; do
    assert_equal "$(jq -r --arg key "$key" '.items[] | select(.setting == $key) | .outcome' <<<"$output")" applied
  done
  assert_equal "$(jq -c '[.items[] | select(.outcome != "applied" and .outcome != "unchanged")]' <<<"$output")" '[]'

  ctl snapshot save "$BATS_TEST_TMPDIR/b.json" >/dev/null
  run diff "$BATS_TEST_TMPDIR/a.json" "$BATS_TEST_TMPDIR/b.json"
  assert_success
}

@test "the Arm boards: status and get; a desktop's snapshot is refused where a board does not offer a setting" {
  [ -f "$BATS_FILE_TMPDIR/desktop.json" ] || skip "no desktop snapshot (the round trip failed)"
  suite_start jetson-aarch64 "$BATS_TEST_TMPDIR/jetson"
  run ctl status
  assert_success
  assert_line --regexp '^processor +NVIDIA tegra234$'
  run ctl --json get osrefinement powermanagement
  assert_success
  assert_equal "$(jq -c .powermanagement.cpucore.cpu0 <<<"$output")" '{"state":"NA"}'
  # A mode the board does not have: the device keeps its own, and says so.
  local mode
  mode=$(jq -c .powermanagement.powermode <<<"$output")
  printf '{"kestrum_snapshot":1,"settings":{"osrefinement.powermode":{"powermode":"99"}}}' >"$BATS_TEST_TMPDIR/mode.json"
  run ctl snapshot apply "$BATS_TEST_TMPDIR/mode.json"
  assert_failure 1
  assert_line "osrefinement.powermode  not applied: {\"powermode\":$mode} -> {\"powermode\":\"99\"} (the device reads {\"powermode\":$mode})"
  assert_equal "$(ctl --json get osrefinement powermanagement | jq -c .powermanagement.powermode)" "$mode"
  suite_stop

  suite_start nxp-aarch64 "$BATS_TEST_TMPDIR/nxp"
  run ctl status
  assert_success
  assert_line --regexp '^osName +NXP i\.MX Release Distro$'
  run ctl get osrefinement uart
  assert_success
  assert_line --regexp '^uart\.ttymxc1\.state +RS232$'
  local saved
  saved=$(jq '.settings["osrefinement.crashscreen"].crashscreen.state' "$BATS_FILE_TMPDIR/desktop.json")
  ctl set osrefinement crashscreen "{\"crashscreen\":{\"state\":$(jq -n "$saved | not")}}"
  # Another kind of device: refused as a whole, unless forced.
  local before
  before=$(sysroot_digest)
  run ctl snapshot apply "$BATS_FILE_TMPDIR/desktop.json"
  assert_failure 1
  assert_output --partial "refused: the snapshot was taken on"
  assert_output --partial "(--force applies it anyway)"
  assert_equal "$(sysroot_digest)" "$before"
  run ctl snapshot apply "$BATS_FILE_TMPDIR/desktop.json" --force
  assert_failure 1
  assert_output --partial "note: the snapshot was taken on"
  for key in lockdown.breakoutkey lockdown.bootoption osrefinement.notification osrefinement.touchcontrol \
    osrefinement.hibernate; do
    assert_line --regexp "^${key//./\\.} +refused: not offered by this device$"
  done
  assert_line --regexp '^osrefinement\.crashscreen +applied: '
  assert_line --regexp '^lockdown\.automaticlogon +unchanged$'
  assert_equal "$(ctl --json get osrefinement crashscreen | jq -c .crashscreen.state)" "$saved"

  # Serial-port modes take effect after a restart: applied last, then restarted.
  printf '{"kestrum_snapshot":1,"settings":{"osrefinement.uart":{"ttymxc1":{"state":"RS485"},"ttymxc2":{"state":"RS485"}}}}' \
    >"$BATS_TEST_TMPDIR/uart.json"
  run ctl snapshot apply "$BATS_TEST_TMPDIR/uart.json" --reboot
  assert_success
  assert_line --regexp '^osrefinement\.uart +applied: '
  assert_output --partial "restarting the device"
  assert_equal "$(ctl --json get osrefinement uart | jq -r .uart.ttymxc1.state)" RS485
  grep -q reboot "$SUITE_SYSROOT/var/lib/kestrum-sim/actions.log"
}

@test "apply refuses a file that is not a snapshot before it asks the device anything" {
  printf '{"settings":{}}' >"$BATS_TEST_TMPDIR/x.json"
  printf '{"kestrum_snapshot":' >"$BATS_TEST_TMPDIR/y.json"
  mkdir -p "$BATS_TEST_TMPDIR/root/bin"
  cp "$KESTRUM_STAGE/bin/kestrumctl" "$BATS_TEST_TMPDIR/root/bin/"
  for file in x.json y.json missing.json; do
    run "$BATS_TEST_TMPDIR/root/bin/kestrumctl" snapshot apply "$BATS_TEST_TMPDIR/$file"
    assert_failure 2
  done
}
