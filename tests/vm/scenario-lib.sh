# shellcheck shell=sh
# Sourced by the scenarios the virtual device runs (as root, from the shared
# folder /mnt/host): waiting for the installed suite and talking to it.

# wait_until SECONDS COMMAND... -> runs COMMAND once a second until it succeeds.
wait_until() {
  limit=$1
  shift
  waited=0
  until "$@" >/dev/null 2>&1; do
    waited=$((waited + 1))
    if [ "$waited" -ge "$limit" ]; then
      echo "not within $limit s: $*"
      return 1
    fi
    sleep 1
  done
}

# hub_get PATH -> the body of the hub's answer to GET PATH. A plain request
# with the suite's token: kestrumctl gathers a whole status, which takes long
# on an emulated processor, and this runs once a second.
hub_get() {
  bash -c 'root=/usr/local/kestrum
    port=$(awk "\$1 == \"http_port:\" { print \$2 }" "$root/config/interface.yaml")
    exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
    printf "GET %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nX-Kestrum-Token: %s\r\n\r\n" \
      "$1" "$port" "$(cat "$root/config/hub.token")" >&3
    sed "1,/^\r\$/d" <&3' hub_get "$1"
}

# plugins -> the plugin clients the hub lists, as a sorted JSON array.
plugins() { hub_get /api/v1/plugins/list | jq -c '.plugins | sort'; }

all_plugins() { [ "$(plugins)" = '["general","lockdown","osrefinement","toolbench"]' ]; }

# suite_ready -> the boot has finished and the hub lists all four plugins.
suite_ready() {
  systemctl is-system-running --wait >/dev/null
  wait_until 120 all_plugins
}

# pid_of NAME -> the pid of the one running program NAME.
pid_of() { pgrep -x "$1"; }

# replaced NAME OLD_PID -> NAME runs again under another pid.
replaced() {
  new=$(pid_of "$1") && [ "$new" != "$2" ]
}
