#!/usr/bin/env bats
# The staged kestrum-hub with a plugin client connected, driven by curl.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

setup() {
  hub_bin=${KESTRUM_STAGE:-}/hub/kestrum-hub
  plugin_bin=${KESTRUM_BUILD:-}/hub/hub_echo_plugin
  [ -x "$hub_bin" ] || skip "no staged hub at $hub_bin"
  [ -x "$plugin_bin" ] || skip "no echo plugin at $plugin_bin"
  root=$(mktemp -d)
  mkdir -p "$root/hub" "$root/config"
  cp "$hub_bin" "$root/hub/kestrum-hub"
  printf -- '---\nnetwork:\n    http_port: 0\n    websocket_port: 0\n' >"$root/config/interface.yaml"
  "$root/hub/kestrum-hub" >"$root/hub.out" 2>"$root/hub.err" &
  hub_pid=$!
  for _ in $(seq 1 300); do
    grep -q websocket "$root/hub.out" && break
    sleep 0.1
  done
  http_port=$(sed -nE 's/.*http 127\.0\.0\.1:([0-9]+).*/\1/p' "$root/hub.out")
  ws_port=$(sed -nE 's/.*websocket 127\.0\.0\.1:([0-9]+).*/\1/p' "$root/hub.out")
  [ -n "$http_port" ] || fail "the hub did not start: $(cat "$root/hub.err")"
  token=$(cat "$root/config/hub.token")
  "$plugin_bin" "$ws_port" echo >"$root/plugin.out" 2>&1 &
  plugin_pid=$!
  for _ in $(seq 1 300); do
    curl -s -H "X-Kestrum-Token: $token" "http://127.0.0.1:$http_port/api/v1/plugins/list" |
      grep -q '"echo"' && return 0
    sleep 0.1
  done
  fail "the plugin client did not register"
}

teardown() {
  local pid
  for pid in ${plugin_pid:-} ${hub_pid:-}; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "${root:-}" ] && rm -rf "$root"
  return 0
}

@test "curl with the token gets the plugin's answer envelope" {
  run curl -s -w '\n%{http_code}' -H "X-Kestrum-Token: $token" -H 'Content-Type: application/json' \
    -d '{"enable":true}' "http://127.0.0.1:$http_port/api/v1/echo/state?item=all"
  assert_success
  assert_line --index 1 200
  assert_equal "$(echo "${lines[0]}" | jq -r .URI)" "api/v1/echo/state?item=all"
  assert_equal "$(echo "${lines[0]}" | jq -c .result.echo)" '{"enable":true}'
}

@test "curl without the token gets 401" {
  run curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http_port/api/v1/echo/state"
  assert_output 401
}

@test "curl with a foreign Origin gets 403" {
  run curl -s -o /dev/null -w '%{http_code}' -H "X-Kestrum-Token: $token" \
    -H 'Origin: http://evil.example' "http://127.0.0.1:$http_port/api/v1/echo/state"
  assert_output 403
}

@test "the token file is private and never logged" {
  run stat -c %a "$root/config/hub.token"
  assert_output 600
  # grep ends with 1 only when neither output holds the token anywhere.
  run grep -F -- "$token" "$root/hub.err" "$root/hub.out"
  assert_failure 1
}
