#!/usr/bin/env bats
# The arm64 package on an arm64 Debian 12 device, fully emulated
# (qemu-system-aarch64): one boot installs it offline and checks that the
# service runs with its four plugins. The package is the cross build's
# (KESTRUM_ARM64_BUILD, default build/arm64); `make test-device` runs this.

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

VM_ARCH=arm64
# A whole emulated processor: the boot, the install and the suite's start take minutes.
INSTALL_SECONDS=1500
INSTALL_CHECKS='. /mnt/host/lib.sh
suite_ready
echo "architecture: $(dpkg --print-architecture) $(uname -m)"
echo "plugins: $(plugins)"'
load device

@test "the arm64 package installs on an arm64 device; the service is active with all four plugins" {
  run result 1 "$BATS_FILE_TMPDIR/install"
  assert_success
  assert_line --partial "Setting up kestrum"
  assert_line "enabled: enabled"
  assert_line "active: active"
  assert_line "architecture: arm64 aarch64"
  assert_line 'plugins: ["general","lockdown","osrefinement","toolbench"]'
}
