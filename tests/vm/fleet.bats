#!/usr/bin/env bats
# shellcheck disable=SC2016,SC2034,SC2154 # scenarios are the device's text; bats reads the timeout; device.bash sets share and disk
# The kestrum.device collection over SSH against the package installed on the
# virtual device: QEMU's user network forwards a loopback port of this machine
# to the device's SSH server, with a key made for the test; the device stays up
# until the plays are done.
# One test alone: KESTRUM_BUILD=build/asan bats tests/vm/fleet.bats

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load device
load ../../fleet/tests/ansible

# The boot, waiting for the suite, and two plays on an emulated processor.
BATS_TEST_TIMEOUT=1500

# wait_for_file FILE SECONDS PID : until FILE exists, while PID (the device) runs.
wait_for_file() {
  local _
  for _ in $(seq "$(($2 * 2))"); do
    [ -e "$1" ] && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

@test "the example playbook over SSH applies a snapshot to the installed package: changed, then changed=0" {
  command -v ansible-playbook >/dev/null || skip "no ansible-core"
  local key=$BATS_TEST_TMPDIR/key port
  ssh-keygen -q -t ed25519 -N '' -C kestrum-test -f "$key"
  cp "$key.pub" "$share/authorized_keys"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

  printf '%s\n' '. /mnt/host/lib.sh
    set -e
    suite_ready
    install -d -m 0700 /root/.ssh
    install -m 0600 /mnt/host/authorized_keys /root/.ssh/authorized_keys
    # QEMU user networking: the guest side of the forward.
    dev=$(ls /sys/class/net | grep -vx lo | head -1)
    ip link set "$dev" up
    ip addr add 10.0.2.15/24 dev "$dev"
    systemctl restart ssh
    kestrumctl snapshot save /mnt/host/device.json
    touch /mnt/host/ssh-ready
    wait_until 900 test -e /mnt/host/done
    kestrumctl snapshot save /mnt/host/after.json' >"$share/scenario.sh"
  "$BATS_TEST_DIRNAME/boot.sh" "$IMAGE" "$disk" "$share" 1400 \
    -nic "user,model=virtio-net-pci,hostfwd=tcp:127.0.0.1:$port-:22" 3>&- &
  local vm=$!
  wait_for_file "$share/ssh-ready" 600 "$vm" || { kill "$vm"; fail "the device did not come up: $(tail -20 "$share"/console-*.log)"; }

  ansible_env "$BATS_TEST_TMPDIR/ansible"
  printf 'device ansible_host=127.0.0.1 ansible_port=%s ansible_user=root ansible_ssh_private_key_file=%s ansible_python_interpreter=/usr/bin/python3\n' \
    "$port" "$key" >"$ANSIBLE_INVENTORY"
  export ANSIBLE_HOST_KEY_CHECKING=0 ANSIBLE_SSH_ARGS='-o UserKnownHostsFile=/dev/null -o ControlMaster=auto -o ControlPersist=120s'
  # The golden snapshot: the device's crash screen the other way round (this
  # device has no desktop, so its GNOME settings cannot change).
  jq '{kestrum_snapshot: 1, platform, settings: (.settings | {"osrefinement.crashscreen"}
        | .["osrefinement.crashscreen"].crashscreen.state |= not)}' \
    "$share/device.json" >"$BATS_TEST_TMPDIR/golden.json"

  local args=(kestrum.device.provision -e "golden=$BATS_TEST_TMPDIR/golden.json" -e kestrum_become=false)
  run play "${args[@]}"
  echo "$output" >"$BATS_TEST_TMPDIR/first-run.log"
  local first=$output first_status=$status
  run play "${args[@]}"
  echo "$output" >"$BATS_TEST_TMPDIR/second-run.log"
  local second=$output second_status=$status
  touch "$share/done"
  wait "$vm" || true

  status=$first_status output=$first
  assert_success
  assert_equal "$(recap "$first" | grep -Eo '(changed|failed)=[0-9]*' | tr '\n' ' ')" "changed=1 failed=0 "
  status=$second_status output=$second
  assert_success
  assert_equal "$(recap "$second" | grep -Eo '(changed|failed)=[0-9]*' | tr '\n' ' ')" "changed=0 failed=0 "
  run result 1
  assert_success
  assert_equal "$(jq -S .settings "$share/after.json")" \
    "$(jq -S '.settings + input.settings' "$share/device.json" "$BATS_TEST_TMPDIR/golden.json")"
}
