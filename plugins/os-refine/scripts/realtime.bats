#!/usr/bin/env bats
# Real-time kernel installation progress, histogram parsing and package queries.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
  sim_setup ubuntu-x86_64
}

@test "rt_parsing: a recorded two-thread histogram sums counts and merges statistics" {
  run --separate-stderr "$SCRIPTS/rt_parsing.sh" "$BATS_TEST_DIRNAME/testdata/hist_two_threads.txt"
  assert_success
  assert_output '{"avg":4,"histogram":{"points":["2,4","3,10","4,7"]},"max":40,"min":2,"overflows":1,"param":{"threads":2},"total":21}'
}

@test "rt_parsing: a real cyclictest histogram becomes the result JSON" {
  hist=$BATS_TEST_TMPDIR/hist
  # The machine's own cyclictest, not the simulator's stand-in first on PATH.
  cyclictest=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v cyclictest) ||
    fail "cyclictest is not installed (package rt-tests)"
  # The recorded histogram has a test of its own; this one needs cyclictest's real output.
  if ! "$cyclictest" -p 1 -a 0 -i 1000 -D 2 -q -h 100 --histfile="$hist" >"$BATS_TEST_TMPDIR/cyclictest.out" 2>&1 ||
    [ ! -s "$hist" ]; then
    skip "cyclictest wrote no histogram here: $(tail -n 1 "$BATS_TEST_TMPDIR/cyclictest.out")"
  fi
  run --separate-stderr "$SCRIPTS/rt_parsing.sh" "$hist"
  assert_success
  # Every member the console reads is there, and the points add up to the total.
  jq -e '(.max | type) == "number" and .min <= .max and .total > 0
         and ([.histogram.points[] | split(",")[1] | tonumber] | add) == .total
         and all(.histogram.points[]; test("^[0-9]+,[0-9]+$"))' <<<"$output"
}

@test "rt_parsing: a missing or empty file fails without output" {
  for f in "$BATS_TEST_TMPDIR/none" /dev/null; do
    run --separate-stderr "$SCRIPTS/rt_parsing.sh" "$f"
    assert_failure
    assert_output ''
  done
}

@test "rt_install: progress files count the packages and end at the total" {
  run --separate-stderr rt_install_in_path
  assert_success
  assert_equal "$(cat "$ROOT/var/lib/kestrum/rt/num_rt_pkgs")" 7
  assert_equal "$(cat "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs")" 7
  dpkg-query --admindir="$ROOT/var/lib/dpkg" -W linux-image-5.15.0-1032-realtime
  # Removal reports the same way and leaves the standard kernel.
  run --separate-stderr sudo "$SCRIPTS/rt_uninstall.sh"
  assert_success
  assert_equal "$(cat "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs")" "$(cat "$ROOT/var/lib/kestrum/rt/num_rt_pkgs")"
  run dpkg-query --admindir="$ROOT/var/lib/dpkg" -W 'linux-*'
  assert_output $'linux-image-5.15.0-91-generic\t5.15.0-91.101'
  grep -q 'removing-running-kernel boolean false' "$ROOT/var/lib/kestrum-sim/debconf"
  [ "$(stat -c %a "$ROOT/var/lib/kestrum/rt")" = 700 ]
}

@test "rt_install: links planted where progress used to go are left alone; a planted progress folder is refused" {
  mkdir -p "$ROOT/tmp"
  echo precious >"$BATS_TEST_TMPDIR/victim"
  ln -s "$BATS_TEST_TMPDIR/victim" "$ROOT/tmp/num_rt_pkgs"
  ln -s "$BATS_TEST_TMPDIR/victim" "$ROOT/tmp/cur_rt_pkgs"
  run --separate-stderr rt_install_in_path
  assert_success
  assert_equal "$(cat "$BATS_TEST_TMPDIR/victim")" precious
  assert_equal "$(cat "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs")" 7

  # The folder itself replaced by a link: nothing is written through it.
  rm -rf "$ROOT/var/lib/kestrum/rt"
  mkdir "$BATS_TEST_TMPDIR/elsewhere"
  ln -s "$BATS_TEST_TMPDIR/elsewhere" "$ROOT/var/lib/kestrum/rt"
  run --separate-stderr sudo "$SCRIPTS/rt_uninstall.sh"
  assert_failure
  [[ $stderr == *"is not a folder of this user"* ]]
  [ -z "$(ls -A "$BATS_TEST_TMPDIR/elsewhere")" ]
}

# The library runs "rt_install.sh &" itself (no sudo) through PATH with the
# scripts folder on it; sudo would look it up in secure_path and not find it.
rt_install_in_path() { PATH=$SCRIPTS:$PATH rt_install.sh; }

@test "rt_install: a failed installation leaves no progress files; other systems are refused" {
  sed -i '/^linux-realtime /d' "$ROOT/var/lib/kestrum-sim/apt-repo"
  run --separate-stderr rt_install_in_path
  assert_failure
  assert [ ! -e "$ROOT/var/lib/kestrum/rt/num_rt_pkgs" ]
  assert [ ! -e "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs" ]
  sim_setup nxp-aarch64
  run --separate-stderr rt_install_in_path
  assert_failure
  [ ! -e "$ROOT/var/lib/kestrum/rt/num_rt_pkgs" ]
}

@test "rt_install waits for a held dpkg lock; a Jetson is refused; removal keeps a kernel to boot" {
  # Another package run holds dpkg's lock for a moment: the installation waits for it.
  flock "$ROOT/var/lib/dpkg/lock-frontend" sh -c "touch '$BATS_TEST_TMPDIR/held'; sleep 2" &
  holder=$!
  while [ ! -e "$BATS_TEST_TMPDIR/held" ]; do sleep 0.05; done
  run --separate-stderr rt_install_in_path
  wait "$holder"
  assert_success
  assert_equal "$(cat "$ROOT/var/lib/kestrum/rt/cur_rt_pkgs")" 7
  # With the standard kernel gone, the real-time one is all there is to boot.
  sudo apt-get purge -y linux-image-5.15.0-91-generic >/dev/null
  run --separate-stderr sudo "$SCRIPTS/rt_uninstall.sh"
  assert_failure
  assert_equal "$stderr" "rt_uninstall.sh: no other kernel image is installed; install a standard kernel (linux-image-generic) first"
  dpkg-query --admindir="$ROOT/var/lib/dpkg" -W linux-image-5.15.0-1032-realtime
  sim_setup jetson-aarch64
  run --separate-stderr rt_install_in_path
  assert_failure
  assert_equal "$stderr" "rt_install.sh: an NVIDIA Jetson does not boot Ubuntu's real-time kernel; use NVIDIA's real-time L4T kernel"
  [ ! -e "$ROOT/var/lib/kestrum/rt/num_rt_pkgs" ]
}

@test "package info: version then paths, each followed by a blank; nothing when absent" {
  run as_root get_package_info.sh usbguard
  assert_output '1.1.0+ds-1ubuntu1 /usr/share/doc/usbguard /usr/share/doc/usbguard/copyright '
  run as_root get_package_info.sh no-such-package
  assert_success
  assert_output ''
  for bad in '' 'usb guard' 'x;id' '../etc' '-L' "$(printf 'a%.0s' {1..120})"; do
    run --separate-stderr as_root get_package_info.sh "$bad"
    assert_failure
    assert_output ''
  done
}

@test "rt_support: why each device would not start the real-time kernel, nothing where it would" {
  local profile why
  while read -r profile why; do
    sim_setup "$profile"
    run as_root rt_support.sh
    assert_output "$why"
  done <<'TABLE'
ubuntu-x86_64
jetson-aarch64 an NVIDIA Jetson does not boot Ubuntu's real-time kernel; use NVIDIA's real-time L4T kernel
nxp-aarch64    the device boots through u-boot, which does not start a kernel installed from a package
TABLE
}
