# shellcheck shell=bash
# The staged suite's daemon launcher for the benchmarks, started from a copy
# of the tree (it writes its port, token and logs there) on the simulated device.
# daemon_start ROOT: starts ROOT/kestrumdeamon in a session of its own; $daemon is its pid.
# daemon_address ROOT: sets $port and $token once the launcher has written them.
# daemon_stop: ends the launcher, and whatever it left in its session.

daemon=
daemon_start() {
  rm -f "$1/config/interface.yaml" "$1/config/hub.token"
  env -u DISPLAY -u WAYLAND_DISPLAY setsid "$1/kestrumdeamon" >/dev/null 2>&1 &
  daemon=$!
  port="" token=""
}

# shellcheck disable=SC2034 # port and token are the caller's
daemon_address() {
  [ -z "$token" ] || return 0
  [ -s "$1/config/hub.token" ] && [ -s "$1/config/interface.yaml" ] || return 1
  port=$(sed -nE 's/^ +http_port: *([0-9]+).*/\1/p' "$1/config/interface.yaml")
  token=$(cat "$1/config/hub.token")
}

daemon_stop() {
  [ -n "$daemon" ] || return 0
  kill -TERM "$daemon" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.05; done
  kill -KILL -- "-$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  daemon=
}
