#!/usr/bin/env bats
# The shared-memory shim preloaded into a program that uses POSIX shm.

setup() {
  load /usr/lib/bats/bats-support/load.bash
  load /usr/lib/bats/bats-assert/load.bash
  shim=${KESTRUM_STAGE:?}/lib/libshmshim.so
  probe=${KESTRUM_BUILD:?}/shim/shm_probe
}

@test "the shim needs nothing but the C library" {
  run bash -c "objdump -p '$shim' | awk '/NEEDED/ {print \$2}'"
  assert_success
  assert_output "libc.so.6"
}

@test "with the shim every shm_open is a new anonymous memory file" {
  LD_PRELOAD=$shim run "$probe"
  assert_success
  assert_line "shared=no"
  assert_line --regexp '^object=/memfd:snapcraft-preload \(deleted\)$'
  assert_line "cloexec=yes"
  assert_line "unlink_missing=0"
  assert_line "open_existing=size 0"
}

@test "without the shim the probe sees the C library's named objects" {
  run "$probe"
  assert_success
  assert_line "shared=yes"
  assert_line "unlink_missing=-1"
  assert_line "open_existing=error"
}
