#!/usr/bin/env bats
# Hibernation: the swap file, the resume settings and the desktop entries.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
  sim_setup ubuntu-x86_64
}

@test "the seeded 2 GB swap file is not fit for 8 GB of memory" {
  run as_root hibernate_swap_check.sh
  assert_output false
}

@test "memory check compares free disk space with the memory size" {
  # 8 GB of memory and 1 GB to spare; the old swap file's space does not count,
  # as the new one is built beside it.
  truncate -s 2G "$ROOT/swapfile"
  for case in "52428800 SwapSpaceOK" "1000000 SwapSpaceError" "9000000 SwapSpaceError"; do
    read -r avail want <<<"$case"
    echo "$avail" >"$ROOT/var/lib/kestrum-sim/df-avail-kb"
    run as_root hibernate_memory_check.sh
    assert_output "$want"
  done
}

@test "hibernate_set makes the swap fit and points the boot at it" {
  as_root hibernate_set.sh
  run as_root hibernate_swap_check.sh
  assert_output true
  assert_equal "$(stat -c %s "$ROOT/swapfile")" $((7864 * 1048576))
  run cat "$ROOT/etc/initramfs-tools/conf.d/resume"
  assert_output $'RESUME="UUID=5f3c1c36-7f7e-4b43-9f5e-3a8a2d0f0c11"\nRESUME_OFFSET="34816"'
  run cat "$ROOT/boot/grub/grub.cfg"
  assert_output --partial 'quiet splash resume=UUID=5f3c1c36-7f7e-4b43-9f5e-3a8a2d0f0c11 resume_offset=34816'
  run grep -c '^/swapfile none swap' "$ROOT/etc/fstab"
  assert_output 1
  # Running it again replaces the settings instead of adding more.
  as_root hibernate_set.sh
  run grep -o resume= "$ROOT/etc/default/grub"
  assert_output resume=
  run grep -c '^/swapfile none swap' "$ROOT/etc/fstab"
  assert_output 1
  run actions
  assert_line 'update-initramfs -u -k all'
}

@test "a swap file that moved on disk is no longer fit" {
  as_root hibernate_set.sh
  sed -i 's/resume_offset=34816/resume_offset=1/' "$ROOT/etc/default/grub"
  run as_root hibernate_swap_check.sh
  assert_output false
}

@test "hibernate entry: shown while hibernation is on, reboot asked until the kernel resumes" {
  apps=$ROOT/home/kestrel/.local/share/applications
  run as_user add_hibernate_button.sh
  assert_output ''
  [ ! -e "$apps/kestrum-hibernate.desktop" ]
  as_root hibernate_ON.sh
  as_root hibernate_ON.sh
  as_root hibernate_set.sh
  run as_user add_hibernate_button.sh
  assert_output reboot
  grep -qx 'Exec=systemctl hibernate' "$apps/kestrum-hibernate.desktop"
  # After a restart the kernel carries the resume settings.
  sed -n 's/^linux [^ ]* //p' "$ROOT/boot/grub/grub.cfg" >"$ROOT/proc/cmdline"
  run as_user add_hibernate_button.sh
  assert_output ''
  as_root hibernate_OFF.sh
  as_user add_hibernate_button.sh
  [ ! -e "$apps/kestrum-hibernate.desktop" ]
}

@test "power entry is added once for every user" {
  as_root add_power_button.sh
  as_root add_power_button.sh
  grep -qx 'Exec=gnome-session-quit --power-off' "$ROOT/usr/share/applications/kestrum-power-off.desktop"
}

@test "a swap file of exactly the memory size is fit: the kernel lists it without its header page" {
  sed -i 's/^MemTotal: .*/MemTotal:        8388608 kB/' "$ROOT/proc/meminfo"
  as_root hibernate_set.sh
  run awk '$1 == "/swapfile" { print $3 }' "$ROOT/proc/swaps"
  assert_output 8388604
  run as_root hibernate_swap_check.sh
  assert_output true
}

@test "machines that cannot hibernate: nothing is set up and the state says why" {
  # Secure Boot locks the kernel down; a Jetson boots without GRUB and cannot
  # suspend to disk; a failed set-up withdraws what it granted.
  for case in "ubuntu-x86_64|kernel lockdown (Secure Boot) forbids hibernation" \
    "jetson-aarch64|the kernel cannot hibernate (no disk in /sys/power/state)" \
    "nosuchgrub|the device does not boot with GRUB, so hibernation cannot be set up"; do
    profile=${case%%|*} why=${case#*|}
    if [ "$profile" = nosuchgrub ]; then
      sim_setup ubuntu-x86_64
      echo '[none] integrity confidentiality' >"$ROOT/sys/kernel/security/lockdown"
      rm -r "$ROOT/boot/grub"
    else
      sim_setup "$profile"
    fi
    [ "$profile" = ubuntu-x86_64 ] && echo 'none [integrity] confidentiality' >"$ROOT/sys/kernel/security/lockdown"
    before=$(sysroot_digest)
    run --separate-stderr as_root hibernate_ON.sh
    assert_failure
    run --separate-stderr as_root hibernate_set.sh
    assert_failure
    assert_equal "$stderr" "hibernate_set.sh: $why"
    run as_root get_hibernate_state.sh
    assert_output false
    run as_root hibernate_support.sh
    assert_output "$why"
    [ ! -e "$ROOT/etc/default/grub" ] || [ "$profile" != jetson-aarch64 ]
    [ ! -e "$ROOT/etc/polkit-1/localauthority/50-local.d/90-kestrum-hibernate.pkla" ]
  done
  run as_root hibernate_support.sh
  assert_output "the device does not boot with GRUB, so hibernation cannot be set up"
}

@test "a set-up that fails puts back every file it changed and keeps a working swap file" {
  kept() {
    local f
    for f in etc/fstab etc/default/grub etc/initramfs-tools/conf.d/resume boot/grub/grub.cfg; do
      echo "$f"; cat "$ROOT/$f" 2>/dev/null || echo missing
    done
  }
  # The failure | the swap file after it (size in /proc/swaps)
  while IFS='|' read -r why swaps; do
    rm -rf "$BATS_TEST_TMPDIR/sim-ubuntu-x86_64"
    sim_setup ubuntu-x86_64
    mkdir -p "$ROOT/etc/initramfs-tools/conf.d"
    printf '# site setting\nRESUME=none\n' >"$ROOT/etc/initramfs-tools/conf.d/resume"
    truncate -s 2G "$ROOT/swapfile" && mkswap "$ROOT/swapfile" >/dev/null
    as_root hibernate_ON.sh
    case $why in
      no-uuid) : >"$ROOT/var/lib/kestrum-sim/blkid" ;;   # resume settings cannot be written
      no-room) echo 1000 >"$ROOT/var/lib/kestrum-sim/df-avail-kb" ;;
    esac
    before=$(kept)
    run as_root hibernate_set.sh
    assert_failure
    assert_equal "$(kept)" "$before"
    run awk '$1 == "/swapfile" { print $3 }' "$ROOT/proc/swaps"
    assert_output "$swaps"
    [ ! -e "$ROOT/swapfile.kestrum-new" ] || fail "the half-built swap file stayed ($why)"
    run as_root get_hibernate_state.sh
    assert_output false
  done <<'CASES'
no-uuid|8052732
no-room|2097148
CASES
  grep -qx '# site setting' "$ROOT/etc/initramfs-tools/conf.d/resume"
}

@test "the swap line goes on a line of its own in an fstab without a final newline" {
  printf 'UUID=1 / ext4 defaults 0 1' >"$ROOT/etc/fstab"
  sed -i '/swapfile/d' "$ROOT/proc/swaps"
  as_root hibernate_set.sh
  run cat "$ROOT/etc/fstab"
  assert_output $'UUID=1 / ext4 defaults 0 1\n/swapfile none swap sw 0 0'
}
