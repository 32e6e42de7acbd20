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

@test "ks_write_file replaces atomically, keeps mode and owner, writes through symlinks" {
  d=$BATS_TEST_TMPDIR/etc
  mkdir -p "$d"
  printf 'old\n' >"$d/owned"; chmod 0640 "$d/owned"; chown 1234:2345 "$d/owned"
  printf 'old\n' >"$d/real"; chmod 0600 "$d/real"; ln -s real "$d/link"
  mkdir -p "$BATS_TEST_TMPDIR/sysroot/etc"; printf 'old\n' >"$BATS_TEST_TMPDIR/sysroot/etc/abs"
  ln -s /etc/abs "$d/abslink"
  # target asked | mode asked | file changed | mode | owner after
  while read -r target mode changed want_mode want_owner; do
    echo new | KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/sysroot ks_write_file "$d/$target" "$mode" ||
      fail "writing $target failed"
    assert_equal "$(cat "$BATS_TEST_TMPDIR/$changed")" new
    assert_equal "$(stat -c %a "$BATS_TEST_TMPDIR/$changed")" "$want_mode"
    [ "$EUID" -ne 0 ] || assert_equal "$(stat -c %u:%g "$BATS_TEST_TMPDIR/$changed")" "$want_owner"
  done <<'CASES'
owned   0644 etc/owned       640 1234:2345
link    0644 etc/real        600 0:0
abslink 0644 sysroot/etc/abs 644 0:0
fresh   0600 etc/fresh       600 0:0
sub/new 0644 etc/sub/new     644 0:0
CASES
  [ -L "$d/link" ] || fail "the symlink became a plain file"
  [ -L "$d/abslink" ] || fail "the absolute symlink became a plain file"
  run ls -A "$d"
  assert_output $'abslink\nfresh\nlink\nowned\nreal\nsub'
}

@test "ks_write_file and ks_remove_file leave the target alone when they fail" {
  f=$BATS_TEST_TMPDIR/keep.conf
  printf 'old\n' >"$f"
  mkdir "$BATS_TEST_TMPDIR/folder"
  run ks_write_file "$BATS_TEST_TMPDIR/folder" <<<new
  assert_failure
  assert_output --partial 'is a folder'
  run ks_remove_file "$BATS_TEST_TMPDIR/folder"
  assert_failure
  # A journal that cannot keep the before-image stops the change.
  ks_journal_keep() { return 1; }
  run ks_write_file "$f" <<<new
  assert_failure
  assert_output --partial 'nothing changed'
  run ks_remove_file "$f"
  assert_failure
  assert_equal "$(cat "$f")" old
  run ls -A "$BATS_TEST_TMPDIR"
  assert_output $'folder\nkeep.conf'
}

@test "the journal hook sees each file before it changes or goes" {
  f=$BATS_TEST_TMPDIR/a.conf
  printf 'before\n' >"$f"
  ks_journal_keep() { printf '%s=%s\n' "$1" "$(cat "$1" 2>/dev/null || echo missing)" >>"$BATS_TEST_TMPDIR/kept"; }
  echo after | ks_write_file "$f"
  echo first | ks_write_file "$BATS_TEST_TMPDIR/b.conf"
  ks_remove_file "$f"
  ks_remove_file "$BATS_TEST_TMPDIR/never-there"
  [ ! -e "$f" ] || fail "ks_remove_file left the file"
  run cat "$BATS_TEST_TMPDIR/kept"
  assert_output "$f=before
$BATS_TEST_TMPDIR/b.conf=missing
$f=after"
}

@test "GRUB command line edits keep a line that refers to itself, and refuse what they cannot read" {
  export KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/root
  f=$KESTRUM_SYSROOT/etc/default/grub
  update-grub() { :; }
  self=$'GRUB_CMDLINE_LINUX_DEFAULT="quiet splash"\nGRUB_CMDLINE_LINUX_DEFAULT="$GRUB_CMDLINE_LINUX_DEFAULT console=ttyS0"'
  # file before | edit | file after | value read back
  while IFS='|' read -r before op word after value; do
    mkdir -p "${f%/*}"
    printf '%b\n' "$before" >"$f"
    ks_grub_cmdline_edit "$op" "$word" || fail "$op $word failed on [$before]"
    assert_equal "$(cat "$f")" "$(printf '%b' "$after")"
    assert_equal "$(ks_conf_get "$f" GRUB_CMDLINE_LINUX_DEFAULT)" "$value"
  done <<CASES
${self//$'\n'/\\n}|DEL|splash|GRUB_CMDLINE_LINUX_DEFAULT="quiet"\nGRUB_CMDLINE_LINUX_DEFAULT="\$GRUB_CMDLINE_LINUX_DEFAULT console=ttyS0"|quiet console=ttyS0
${self//$'\n'/\\n}|ADD|resume=UUID=1|GRUB_CMDLINE_LINUX_DEFAULT="quiet splash"\nGRUB_CMDLINE_LINUX_DEFAULT="\$GRUB_CMDLINE_LINUX_DEFAULT console=ttyS0 resume=UUID=1"|quiet splash console=ttyS0 resume=UUID=1
GRUB_CMDLINE_LINUX_DEFAULT='quiet resume=/dev/sda2 resume_offset=9'\nGRUB_TIMEOUT=0|DEL|resume=|GRUB_CMDLINE_LINUX_DEFAULT='quiet resume_offset=9'\nGRUB_TIMEOUT=0|quiet resume_offset=9
GRUB_TIMEOUT=0|ADD|splash|GRUB_TIMEOUT=0\nGRUB_CMDLINE_LINUX_DEFAULT="splash"|splash
CASES
  printf 'GRUB_CMDLINE_LINUX_DEFAULT="$(cat /etc/words)"\n' >"$f"
  run ks_grub_cmdline_edit ADD splash
  assert_failure
  assert_output --partial 'not a plain value; nothing changed'
  assert_equal "$(cat "$f")" 'GRUB_CMDLINE_LINUX_DEFAULT="$(cat /etc/words)"'
  rm -r "$KESTRUM_SYSROOT/etc/default"
  run ks_grub_cmdline_edit ADD splash
  assert_failure
  [ ! -e "$f" ] || fail "a GRUB settings file was created"
}

@test "editors refuse a file they cannot read or parse and leave it as it was" {
  f=$BATS_TEST_TMPDIR/file
  # content | the edit
  while IFS='|' read -r content edit; do
    printf '%b' "$content" >"$f"
    run $edit
    assert_failure
    assert_output --partial 'nothing changed'
    assert_equal "$(cat "$f")" "$(printf '%b' "$content")"
  done <<CASES
{"broken": |ks_json_file_set $f key value
[1, 2]\n|ks_json_file_set $f key value
[daemon]\nthis is not a key file line\n|ks_ini_set $f daemon AutomaticLogin kestrel
KEY=\`hostname\`\n|ks_conf_set $f KEY value
CASES
  rm "$f"; mkdir "$f"
  run ks_ini_set "$f" daemon AutomaticLogin kestrel
  assert_failure
  ks_json_file_set "$BATS_TEST_TMPDIR/new.json" app 'a "b"'
  ks_json_file_set "$BATS_TEST_TMPDIR/new.json" key 2
  assert_equal "$(jq -c . "$BATS_TEST_TMPDIR/new.json")" '{"app":"a \"b\"","key":"2"}'
}

@test "the dconf user profile gains the local database and keeps its other lines" {
  export KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/root
  p=$KESTRUM_SYSROOT/etc/dconf/profile/user
  mkdir -p "${p%/*}"
  while IFS='|' read -r before after; do
    if [ -n "$before" ]; then printf '%b' "$before" >"$p"; else rm -f "$p"; fi
    ks_dconf_profile
    assert_equal "$(cat "$p")" "$(printf '%b' "$after")"
  done <<'CASES'
|user-db:user\nsystem-db:local
user-db:user\nsystem-db:site\n|user-db:user\nsystem-db:local\nsystem-db:site
system-db:site\n|system-db:local\nsystem-db:site
user-db:user\nsystem-db:local\nsystem-db:site\n|user-db:user\nsystem-db:local\nsystem-db:site
CASES
}
