#!/usr/bin/env bats
# The boot-chain check on the three simulated devices, and the features that
# depend on it: each one works (its state then reads on, and the action that
# makes it work at the next boot was taken) or refuses with a reason and
# changes nothing; never success with nothing done.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
}

# boot FUNCTION ARGS... -> a function of the boot-chain file, on the simulator.
boot() {
  # shellcheck disable=SC1091
  (source "$SCRIPTS/kestrum-common.sh" && source "$SCRIPTS/kestrum-boot.sh" && "$@")
}

@test "boot chain: GRUB with initramfs-tools, extlinux with L4T's initrd, U-Boot without an initrd" {
  local profile loader initrd
  while read -r profile loader initrd; do
    rm -rf "$BATS_TEST_TMPDIR/sim-$profile"
    sim_setup "$profile"
    run boot ks_boot_loader
    assert_output "$loader"
    run boot ks_boot_initrd
    assert_output "$initrd"
  done <<'TABLE'
ubuntu-x86_64  grub     initramfs-tools
jetson-aarch64 extlinux other
nxp-aarch64    u-boot   none
TABLE
  # An extlinux entry with the initrd update-initramfs writes, and a U-Boot
  # environment that loads one.
  sim_setup jetson-aarch64
  sed -i 's|INITRD /boot/initrd$|INITRD /boot/initrd.img-5.15.0-1012-nvidia-tegra|' "$ROOT/boot/extlinux/extlinux.conf"
  run boot ks_boot_initrd
  assert_output initramfs-tools
  sim_setup nxp-aarch64
  echo 'initrd_addr=0x43800000' >>"$ROOT/var/lib/kestrum-sim/uboot-env"
  run boot ks_boot_initrd
  assert_output initramfs-tools
}

# The enable script and the state script of each feature.
enable_of() {
  case $1 in
    writefilter) echo "overlayroot_enable.sh 512|overlayroot_state.sh" ;;
    hibernation) echo "hibernate_ON.sh|get_hibernate_state.sh" ;;
    realtime) echo "rt_install.sh|-" ;;
    bootlogo) echo "bootLogo_set.sh 1 /home/kestrel/logo.png|bootLogo_state.sh" ;;
  esac
}

@test "boot features on the three devices: each works or refuses with a reason, never success with nothing done" {
  local profile feature expect enable state action before
  while read -r profile feature expect action; do
    rm -rf "$BATS_TEST_TMPDIR/sim-$profile"
    sim_setup "$profile"
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR-tiny-picture' >"$ROOT/home/kestrel/logo.png"
    IFS='|' read -r enable state <<<"$(enable_of "$feature")"
    before=$(sysroot_digest)
    # shellcheck disable=SC2086
    run --separate-stderr as_root $enable
    if [ "$expect" = works ]; then
      [ "$status" -eq 0 ] || fail "$profile $feature: $enable failed: $stderr"
      [[ -z $output || $output == true ]] || fail "$profile $feature: $enable said: $output"
      if [ "$action" != - ]; then
        run actions
        assert_output --partial "$action"
      fi
      if [ "$state" != - ]; then
        run as_root "$state"
        [[ $output == true || $output == data:image/png* ]] || fail "$profile $feature: state reads [$output]"
      fi
    else
      # A refusal: a failure with the reason, or the boot logo's message.
      [[ $status -ne 0 && -n $stderr ]] || [[ $status -eq 0 && -n $output && $output != true ]] ||
        fail "$profile $feature: $enable gave status $status, [$output] [$stderr]"
      [ "$(sysroot_digest)" = "$before" ] || fail "$profile $feature: refused, but changed the device: $(actions)"
      if [ "$state" != - ]; then
        run as_root "$state"
        [[ $output != true && $output != data:image/png* ]] || fail "$profile $feature: refused, yet the state reads on"
      fi
    fi
  # PROFILE FEATURE works|refuses [the action a working enable records ("-":
  # the state alone shows it; the splash of the PC is on already)]
  done <<'TABLE'
ubuntu-x86_64  writefilter works   update-initramfs -u -k all
ubuntu-x86_64  hibernation works   -
ubuntu-x86_64  bootlogo    works   -
jetson-aarch64 writefilter refuses
jetson-aarch64 hibernation refuses
jetson-aarch64 realtime    refuses
jetson-aarch64 bootlogo    works   plymouth-set-default-theme kestrum-logo
nxp-aarch64    writefilter refuses
nxp-aarch64    hibernation refuses
nxp-aarch64    realtime    refuses
nxp-aarch64    bootlogo    refuses
TABLE
}

@test "write filter state: active from the mounts, pending from the setting, and why not on a board that cannot" {
  sim_setup ubuntu-x86_64
  run as_root overlayroot_state.sh --detail
  assert_output off
  printf 'overlayroot="tmpfs:swap=1,recurse=0"\n' >"$ROOT/etc/overlayroot.local.conf"
  run as_root overlayroot_state.sh --detail
  assert_output pending
  # Booted with it: the setting is read on the disk below the overlay.
  printf 'overlayroot / overlay rw 0 0\n/dev/sda2 /media/root-ro ext4 ro 0 0\n' >"$ROOT/proc/mounts"
  mkdir -p "$ROOT/media/root-ro/etc"
  cp "$ROOT/etc/overlayroot.local.conf" "$ROOT/media/root-ro/etc/"
  run as_root overlayroot_state.sh --detail
  assert_output active
  rm "$ROOT/media/root-ro/etc/overlayroot.local.conf"
  run as_root overlayroot_state.sh --detail
  assert_output ending
  run as_root overlayroot_state.sh
  assert_output false
  # A setting left on a board whose boot chain cannot apply it is not "on".
  sim_setup nxp-aarch64
  printf 'overlayroot="tmpfs:swap=1,recurse=0"\n' >"$ROOT/etc/overlayroot.local.conf"
  run as_root overlayroot_state.sh
  assert_output "the write filter needs an initramfs, and this device boots (u-boot) without one"
}

@test "plymouth theme: the default.plymouth alternative where plymouth-set-default-theme is absent, the command where present" {
  sim_setup ubuntu-x86_64
  run boot ks_plymouth_theme
  assert_output bgrt
  as_root bootLogo_set.sh 0
  run boot ks_plymouth_theme
  assert_output bgrt
  run actions
  assert_line 'update-grub'
  # Our own theme is registered before it is chosen; a theme that does not
  # exist is refused by update-alternatives and leaves the choice alone.
  mkdir -p "$ROOT/usr/share/plymouth/themes/kestrum-logo"
  : >"$ROOT/usr/share/plymouth/themes/kestrum-logo/kestrum-logo.plymouth"
  run sudo bash -c "source '$SCRIPTS/kestrum-common.sh'; source '$SCRIPTS/kestrum-boot.sh'; ks_plymouth_set kestrum-logo"
  assert_success
  run boot ks_plymouth_theme
  assert_output kestrum-logo
  run actions
  assert_line 'update-alternatives --install /usr/share/plymouth/themes/default.plymouth default.plymouth /usr/share/plymouth/themes/kestrum-logo/kestrum-logo.plymouth 100'
  assert_line 'update-initramfs -u -k all'
  run sudo bash -c "source '$SCRIPTS/kestrum-common.sh'; source '$SCRIPTS/kestrum-boot.sh'; ks_plymouth_set nosuch"
  assert_failure
  run boot ks_plymouth_theme
  assert_output kestrum-logo
  # The Jetson's image (as Debian's plymouth) has the command; its initrd is
  # L4T's, so nothing is rebuilt.
  sim_setup jetson-aarch64
  run boot ks_plymouth_theme
  assert_output "$(cat "$ROOT/var/lib/kestrum-sim/plymouth-theme")"
  mkdir -p "$ROOT/usr/share/plymouth/themes/details" && : >"$ROOT/usr/share/plymouth/themes/details/details.plymouth"
  run sudo bash -c "source '$SCRIPTS/kestrum-common.sh'; source '$SCRIPTS/kestrum-boot.sh'; ks_plymouth_set details"
  assert_success
  run actions
  assert_line 'plymouth-set-default-theme details'
  refute_line --partial update-initramfs
}

# dropin NAME CONTENT -> one file of /etc/default/grub.d.
dropin() {
  mkdir -p "$ROOT/etc/default/grub.d"
  printf '%s\n' "$2" >"$ROOT/etc/default/grub.d/$1"
}

@test "GRUB settings: grub.d's drop-ins override /etc/default/grub, read in the shell's glob order" {
  local files expect
  # DROP-INS (NAME=VALUE;...) -> the command line default the boot menu gets
  while IFS='|' read -r files expect; do
    rm -rf "$BATS_TEST_TMPDIR/sim-ubuntu-x86_64"
    sim_setup ubuntu-x86_64
    local IFS=';' f
    for f in $files; do dropin "${f%%=*}" "GRUB_CMDLINE_LINUX_DEFAULT=\"${f#*=}\""; done
    unset IFS
    run boot ks_grub_setting GRUB_CMDLINE_LINUX_DEFAULT
    assert_output "$expect"
    # The boot menu the simulator's update-grub writes agrees.
    sudo update-grub
    run cat "$ROOT/boot/grub/grub.cfg"
    assert_output "linux /boot/vmlinuz root=UUID=sim ro $expect"
  done <<'TABLE'
|quiet splash
50-cloudimg-settings.cfg=console=tty1 console=ttyS0|console=tty1 console=ttyS0
10-a.cfg=a;9-b.cfg=b|b
9-b.cfg=b;10-a.cfg=a|b
README=ignored;50.cfg.dpkg-old=old|quiet splash
50-console.cfg=$GRUB_CMDLINE_LINUX_DEFAULT console=tty1|quiet splash console=tty1
TABLE
}

@test "kernel command line: the boot splash reads what the boot menu passes, and which of it is in effect" {
  # STATE of the word "splash": what /proc/cmdline and the settings hold.
  local running pending expect
  while read -r running pending expect; do
    rm -rf "$BATS_TEST_TMPDIR/sim-ubuntu-x86_64"
    sim_setup ubuntu-x86_64
    [ "$running" = yes ] || sed -i 's/ splash//' "$ROOT/proc/cmdline"
    [ "$pending" = yes ] || dropin 50-cloudimg-settings.cfg 'GRUB_CMDLINE_LINUX_DEFAULT="console=tty1"'
    run as_root bootLogo_state.sh --detail
    assert_output "$expect"
    run as_root bootLogo_state.sh
    assert_output "$([ "$pending" = yes ] && echo true || echo false)"
  done <<'TABLE'
yes yes active
no  yes pending
yes no  ending
no  no  off
TABLE
}

@test "kernel command line: a setting a drop-in overrides is refused, one that builds on it is edited" {
  sim_setup ubuntu-x86_64
  dropin 50-cloudimg-settings.cfg 'GRUB_CMDLINE_LINUX_DEFAULT="console=tty1"'
  before=$(sysroot_digest)
  run as_root bootLogo_set.sh 1
  assert_output "the kernel command line is set in /etc/default/grub.d/50-cloudimg-settings.cfg, which overrides /etc/default/grub"
  [ "$(sysroot_digest)" = "$before" ]
  # Off is what the drop-in already makes it.
  run as_root bootLogo_set.sh 0
  assert_output ''
  [ "$(sysroot_digest)" = "$before" ]
  # shellcheck disable=SC2016 # a reference the shell of update-grub expands
  dropin 50-cloudimg-settings.cfg 'GRUB_CMDLINE_LINUX_DEFAULT="$GRUB_CMDLINE_LINUX_DEFAULT console=tty1"'
  run boot ks_grub_overridden GRUB_CMDLINE_LINUX_DEFAULT
  assert_failure
  run as_root bootLogo_set.sh 0
  assert_output ''
  run as_root bootLogo_state.sh
  assert_output false
  run cat "$ROOT/boot/grub/grub.cfg"
  assert_output 'linux /boot/vmlinuz root=UUID=sim ro quiet console=tty1'
  # The boot menu's timeout: the energy switch says it could not.
  dropin 60-timeout.cfg 'GRUB_TIMEOUT=3'
  run --separate-stderr as_root set_faststartup_mode.sh 1
  assert_output false
  assert_equal "$stderr" "set_faststartup_mode.sh: the boot menu timeout is set in /etc/default/grub.d/60-timeout.cfg, which overrides /etc/default/grub
set_faststartup_mode.sh: setting fast failed"
}

@test "hibernation reads the resume settings the boot menu really passes" {
  sim_setup ubuntu-x86_64
  as_root hibernate_set.sh
  run as_root hibernate_swap_check.sh
  assert_output true
  dropin 50-cloudimg-settings.cfg 'GRUB_CMDLINE_LINUX_DEFAULT="console=tty1"'
  run as_root hibernate_swap_check.sh
  assert_output false
}
