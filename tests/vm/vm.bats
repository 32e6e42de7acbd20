#!/usr/bin/env bats
# The virtual device: Debian 12 from Debian's packages, booted in QEMU with its
# serial console captured; each test boots a copy-on-write disk of its own.
# One test alone: bats -f 'NAME' tests/vm/vm.bats

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

setup_file() {
  # Built once per recipe and kept under build/vm.
  IMAGE=$("$BATS_TEST_DIRNAME/image.sh")
  export IMAGE
}

setup() {
  share=$BATS_TEST_TMPDIR/share
  disk=$BATS_TEST_TMPDIR/disk.qcow2
  mkdir -p "$share"
  qemu-img create -q -f qcow2 -b "$IMAGE/disk.img" -F raw "$disk"
}

# boot SCENARIO [QEMU ARGS...] : boots the device once running the scenario
# (sh text; it runs as root once the probe starts) and waits for its power-off.
boot() {
  printf '%s\n' "$1" >"$share/scenario.sh"
  shift
  "$BATS_TEST_DIRNAME/boot.sh" "$IMAGE" "$disk" "$share" 240 "$@"
}

# result N -> what the scenario printed in boot N; fails when it did not end with 0.
result() {
  [ -e "$share/status-$1" ] || fail "boot $1 ran no scenario: $(tail -20 "$share/console-$1.log")"
  cat "$share/result-$1.log"
  [ "$(cat "$share/status-$1")" = 0 ] || fail "scenario of boot $1 ended with $(cat "$share/status-$1")"
}

@test "the device boots to multi-user, runs its scenario, powers off and keeps its disk for the next boot" {
  boot 'systemctl is-system-running --wait >/dev/null; systemctl is-active multi-user.target
        echo "boot $KESTRUM_VM_BOOT" >/var/lib/kestrum-vm-boots'
  run result 1
  assert_success
  assert_line active

  boot 'cat /var/lib/kestrum-vm-boots'
  run result 2
  assert_success
  assert_output "boot 1"
}
