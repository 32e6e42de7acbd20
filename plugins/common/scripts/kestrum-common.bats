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

@test "ks_ini_set sets, replaces and removes keys without touching comments" {
  f=$BATS_TEST_TMPDIR/custom.conf
  printf '[daemon]\n#  AutomaticLogin = user1\nWaylandEnable=false\n\n[security]\n' >"$f"
  ks_ini_set "$f" daemon AutomaticLogin kestrel
  ks_ini_set "$f" daemon AutomaticLogin guest
  ks_ini_set "$f" chooser Multicast false
  run ks_ini_get "$f" daemon AutomaticLogin
  assert_output guest
  run ks_ini_get "$f" chooser Multicast
  assert_output false
  run grep -c 'AutomaticLogin' "$f"
  assert_output 2
  ks_ini_set "$f" daemon AutomaticLogin
  run ks_ini_get "$f" daemon AutomaticLogin
  assert_failure
  run grep -c '^#  AutomaticLogin = user1$' "$f"
  assert_output 1
  run ks_ini_get "$f" security AutomaticLogin
  assert_failure
}

@test "ks_conf_get and ks_conf_set read and write shell-style assignments" {
  f=$BATS_TEST_TMPDIR/grub
  printf 'GRUB_TIMEOUT=0\nGRUB_CMDLINE_LINUX_DEFAULT="quiet splash"\n# GRUB_TIMEOUT=9\n' >"$f"
  run ks_conf_get "$f" GRUB_CMDLINE_LINUX_DEFAULT
  assert_output 'quiet splash'
  ks_conf_set "$f" GRUB_TIMEOUT 5
  ks_conf_set "$f" GRUB_TIMEOUT_STYLE menu
  run cat "$f"
  assert_output $'GRUB_TIMEOUT="5"\nGRUB_CMDLINE_LINUX_DEFAULT="quiet splash"\n# GRUB_TIMEOUT=9\nGRUB_TIMEOUT_STYLE="menu"'
}

@test "ks_write_file replaces atomically and keeps the mode asked for" {
  f=$BATS_TEST_TMPDIR/dir/rules.conf
  echo one | ks_write_file "$f" 0600
  echo two | ks_write_file "$f" 0600
  assert_equal "$(cat "$f")" two
  assert_equal "$(stat -c %a "$f")" 600
  run ls "$BATS_TEST_TMPDIR/dir"
  assert_output rules.conf
}
