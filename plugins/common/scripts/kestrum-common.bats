#!/usr/bin/env bats
# Helpers sourced by every feature script.

setup() {
  load '/usr/lib/bats/bats-support/load'
  load '/usr/lib/bats/bats-assert/load'
  # shellcheck source=kestrum-common.sh
  source "$BATS_TEST_DIRNAME/kestrum-common.sh"
}

@test "ks_path joins under the sysroot, or leaves the path on a device" {
  KESTRUM_SYSROOT=/tmp/sim/ run ks_path /etc/os-release
  assert_output /tmp/sim/etc/os-release
  KESTRUM_SYSROOT= run ks_path /etc/os-release
  assert_output /etc/os-release
}

@test "ks_is_name accepts well-formed names only" {
  for good in root kestrum user.name a_b-c libc6 g++ x@y 0day; do
    ks_is_name "$good" || fail "rejected $good"
  done
  for bad in '' '-rf' '.hidden' 'a b' 'a;b' '$(id)' '`id`' "a'b" 'a/b' '../x' \
             $'a\nb' "$(printf 'x%.0s' {1..65})"; do
    if ks_is_name "$bad"; then fail "accepted [$bad]"; fi
  done
}

@test "ks_is_uint checks digits and the upper bound" {
  ks_is_uint 0
  ks_is_uint 0080 100
  ks_is_uint 65535 65535
  run ks_is_uint 65536 65535; assert_failure
  for bad in '' -1 1.5 ' 1' 0x10 1e3 1234567890; do
    run ks_is_uint "$bad"; assert_failure
  done
}

@test "ks_json_string output parses back to the same text" {
  for text in plain 'quote " and \ slash' $'line\nbreak\ttab\r' $'bell\a' 'ünïcödé 中文' ''; do
    run ks_json_string "$text"
    assert_success
    [ "$(jq -j . <<<"$output")" = "$text" ] || fail "round trip of [$text] gave $output"
  done
}
