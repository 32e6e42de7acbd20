#!/usr/bin/env bats
# Hibernation: the swap file, the resume settings and the desktop entries.

setup() {
  load ../../../sim/testing
  sim_setup ubuntu-x86_64
}

@test "the seeded 2 GB swap file is not fit for 8 GB of memory" {
  run as_root hibernate_swap_check.sh
  assert_output false
}

@test "memory check compares free disk space with the memory size" {
  # 8 GB of memory and 1 GB to spare; the space of an existing swap file counts.
  for case in "52428800 SwapSpaceOK" "1000000 SwapSpaceError" "9000000 SwapSpaceError"; do
    read -r avail want <<<"$case"
    echo "$avail" >"$ROOT/var/lib/kestrum-sim/df-avail-kb"
    run as_root hibernate_memory_check.sh
    assert_output "$want"
  done
  truncate -s 2G "$ROOT/swapfile"
  run as_root hibernate_memory_check.sh
  assert_output SwapSpaceOK
}

@test "hibernate_set makes the swap fit and points the boot at it" {
  as_root hibernate_set.sh
  run as_root hibernate_swap_check.sh
  assert_output true
  assert_equal "$(stat -c %s "$ROOT/swapfile")" $((7864 * 1048576))
  run cat "$ROOT/etc/initramfs-tools/conf.d/resume"
  assert_output $'RESUME=UUID=5f3c1c36-7f7e-4b43-9f5e-3a8a2d0f0c11\nRESUME_OFFSET=34816'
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
  assert_line 'update-initramfs -u'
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
