#!/usr/bin/env bats
# Desktop settings on the Ubuntu simulator: every setter changes the state its
# getter reports, in the exact words the library compares.

setup() {
  load ../../../sim/testing
  sim_setup ubuntu-x86_64
}

# toggle AS GETTER ON_SCRIPT OFF_SCRIPT: off, then on, then off again.
toggle() {
  local as=$1 get=$2 on=$3 off=$4
  "$as" "$off" >/dev/null
  run "$as" "$get"
  assert_output false
  "$as" "$on" >/dev/null
  run "$as" "$get"
  assert_output true
  "$as" "$off" >/dev/null
  run "$as" "$get"
  assert_output false
}

@test "toggles: each setter changes the state its getter reports" {
  toggle as_user get_Notification_state.sh Notification_ON.sh Notification_OFF.sh
  toggle as_root get_update_state.sh Auto_update_ON.sh Auto_update_OFF.sh
  toggle as_root crashscreen_state.sh crashscreen_ON.sh crashscreen_OFF.sh
  toggle as_root get_hibernate_state.sh hibernate_ON.sh hibernate_OFF.sh
}

@test "seeded states read as the device has them" {
  for case in "as_user get_Notification_state.sh true" "as_root get_update_state.sh true" \
              "as_root crashscreen_state.sh false" "as_root get_hibernate_state.sh false" \
              "as_user extension_state.sh false"; do
    read -r as script want <<<"$case"
    run "$as" "$script"
    assert_output "$want"
  done
}

@test "notifications belong to the desktop user, not to root" {
  as_user Notification_OFF.sh
  run as_user get_Notification_state.sh
  assert_output false
  run sudo -u guest "$SCRIPTS/get_Notification_state.sh"
  assert_output true
}

@test "crash screen sets kernel.panic now and after every boot" {
  as_root crashscreen_ON.sh
  assert_equal "$(cat "$ROOT/proc/sys/kernel/panic")" 10
  run grep -x 'kernel.panic = 10' "$ROOT/etc/sysctl.d/99-kestrum-kernel.panic.conf"
  assert_success
}

@test "automatic updates install unattended-upgrades when it is missing" {
  sudo apt-get purge -y unattended-upgrades >/dev/null
  run as_root get_update_state.sh
  assert_output false
  as_root Auto_update_ON.sh 2>/dev/null
  run as_root get_update_state.sh
  assert_output true
  run actions
  assert_line 'apt-get install unattended-upgrades'
  assert_line 'systemctl enable apt-daily-upgrade.timer'
}

@test "gestures: blocking waits for the desktop to load the extension" {
  run as_user gestures_OFF.sh
  assert_output false
  run as_user extension_state.sh
  assert_output reboot
  echo gesture-block@kestrum >"$ROOT/var/lib/kestrum-sim/shell-loaded"
  run as_user extension_state.sh
  assert_output true
  run as_user gestures_ON.sh
  assert_output true
  run as_user extension_state.sh
  assert_output false
  # The user's other extensions are kept.
  run sudo -u kestrel gsettings get org.gnome.shell enabled-extensions
  assert_output "['ubuntu-dock@ubuntu.com', 'ding@rastersoft.com']"
}

@test "automatic updates off holds the refreshes of snaps where snapd is, on releases them" {
  local profile snapd
  while read -r profile snapd; do
    sim_setup "$profile"
    as_root Auto_update_OFF.sh
    if [ "$snapd" = yes ]; then
      run snap get system refresh.hold
      assert_output forever
      as_root Auto_update_ON.sh 2>/dev/null
      run snap get system refresh.hold
      assert_failure
      run actions
      assert_line 'snap refresh --hold=forever system'
      assert_line 'snap refresh --unhold system'
    else
      run as_root get_update_state.sh
      assert_output false
    fi
  done <<'TABLE'
ubuntu-x86_64  yes
jetson-aarch64 yes
nxp-aarch64    no
TABLE
}

@test "gestures on each desktop: GNOME 3.36 (JetPack 5) and 42 load the extension, one it does not declare says so" {
  local profile version expect
  while read -r profile version expect; do
    rm -rf "$BATS_TEST_TMPDIR/sim-$profile"
    sim_setup "$profile"
    echo "$version" >"$ROOT/var/lib/kestrum-sim/gnome-shell-version"
    run as_user gestures_OFF.sh
    if [ "$expect" = loads ]; then
      assert_output false
      echo gesture-block@kestrum >"$ROOT/var/lib/kestrum-sim/shell-loaded"
      run as_user extension_state.sh
      assert_output true
    else
      assert_output "not available on this desktop"
      run as_user extension_state.sh
      assert_output "not available on this desktop"
      # An extension the shell will not load is never asked for.
      run sudo -u kestrel gsettings get org.gnome.shell enabled-extensions
      refute_output --partial gesture-block
    fi
  done <<'TABLE'
jetson-aarch64 3.36.9 loads
jetson-aarch64 42.5   loads
ubuntu-x86_64  42.9   loads
ubuntu-x86_64  45.2   refuses
jetson-aarch64 3.38.5 refuses
TABLE
}

@test "automatic updates change their two keys and keep the file's others" {
  f=$ROOT/etc/apt/apt.conf.d/20auto-upgrades
  printf 'APT::Periodic::Update-Package-Lists "1";\nAPT::Periodic::Download-Upgradeable-Packages "1";\nAPT::Periodic::AutocleanInterval "7";\n' >"$f"
  chmod 0640 "$f"
  as_root Auto_update_OFF.sh
  run cat "$f"
  assert_output 'APT::Periodic::Update-Package-Lists "0";
APT::Periodic::Download-Upgradeable-Packages "1";
APT::Periodic::AutocleanInterval "7";
APT::Periodic::Unattended-Upgrade "0";'
  assert_equal "$(stat -c %a "$f")" 640
  rm "$f"
  as_root Auto_update_ON.sh 2>/dev/null
  run cat "$f"
  assert_output $'APT::Periodic::Update-Package-Lists "1";\nAPT::Periodic::Unattended-Upgrade "1";'
}
