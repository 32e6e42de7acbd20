#!/usr/bin/env bats
# Lockdown scripts on the simulator: users and automatic logon, keyboard keys,
# write filter, boot options, shutdown countdown and the kiosk shell.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
  sim_setup ubuntu-x86_64
  KB=org.gnome.settings-daemon.plugins.media-keys
}

@test "users: the desktop user, the regular accounts, automatic logon on and off" {
  run "$SCRIPTS/get_User.sh"
  assert_output kestrel
  run "$SCRIPTS/get_User_list.sh"
  assert_output 'kestrel guest'
  run "$SCRIPTS/get_AutoLogon_User.sh"
  assert_output NoSet
  as_root AutoLogon_ON.sh guest
  run "$SCRIPTS/get_AutoLogon_User.sh"
  assert_output guest
  run grep -A3 '^\[daemon\]' "$ROOT/etc/gdm3/custom.conf"
  assert_output --partial '#WaylandEnable=false'
  as_root AutoLogon_OFF.sh
  run "$SCRIPTS/get_AutoLogon_User.sh"
  assert_output NoSet
}

@test "users: automatic logon takes only regular accounts" {
  before=$(sysroot_digest)
  for bad in root daemon nobody gdm nosuch '' 'kestrel;id' '-rf' 'kestrel guest'; do
    run as_root AutoLogon_ON.sh "$bad"
    assert_failure
  done
  assert_equal "$(sysroot_digest)" "$before"
}

@test "keys: the get script prints the binding, the set script blocks and restores it" {
  run as_user predefinedkey_get.sh terminal "$KB"
  assert_output "['<Primary><Alt>t']"
  as_user predefinedkey_set.sh terminal '[]' "$KB"
  run as_user predefinedkey_get.sh terminal "$KB"
  assert_output '@as []'
  as_user predefinedkey_set.sh switch-applications "['<Super>Tab', '<Alt>Tab']" org.gnome.desktop.wm.keybindings
  run as_user predefinedkey_get.sh switch-applications org.gnome.desktop.wm.keybindings
  assert_output "['<Super>Tab', '<Alt>Tab']"
  # Another user's bindings stay as they were.
  run sudo -u guest "$SCRIPTS/predefinedkey_get.sh" terminal "$KB"
  assert_output "['<Primary><Alt>t']"
}

@test "keys: every listed key has a group and a default the desktop knows" {
  while IFS=$'\t' read -r key group default; do
    run as_user predefinedkey_get.sh "$key" "$group"
    assert_output "$default"
  done < <(jq -r 'to_entries[] | [.key, .value.group, .value.default_keycode] | @tsv' "$SCRIPTS/predefinedkey_list.json")
}

@test "keys: the list update stores its input, and only a key list" {
  jq '.terminal.customized_keycode = "@as []"' "$SCRIPTS/predefinedkey_list.json" | as_root predefinedkey_list_update.sh
  run jq -r .terminal.customized_keycode "$ROOT/var/lib/kestrum/predefinedkey_list.json"
  assert_output '@as []'
  before=$(sysroot_digest)
  for bad in '' null '{}' 'not json' '[1,2]' '{"terminal":{"desc":"no group"}}' '"text"'; do
    run as_root predefinedkey_list_update.sh <<<"$bad"
    assert_failure
  done
  assert_equal "$(sysroot_digest)" "$before"
}

@test "breakout keys are recorded as JSON, for the keyboard filter and the shell launcher" {
  for key in 'Page Up' F12 A 7 'NUM +' '[' 、 Disable; do
    as_root breakoutkey_set.sh "$key"
    run jq -r .breakoutkey "$ROOT/etc/kestrum/breakoutkey.json"
    assert_output "$key"
  done
  as_root shelllauncher_breakoutkey.sh 1 'Scroll Lock'
  run jq -c . "$ROOT/etc/kestrum/shelllauncher_info.json"
  assert_output '{"breakoutkey":"Scroll Lock"}'
  # The defaults shipped beside the scripts stay as shipped.
  run jq -c . "$SCRIPTS/shelllauncher_info.json" "$SCRIPTS/breakoutkey.json"
  assert_output $'{"breakoutkey":"Disable"}\n{"breakoutkey":"Disable"}'
}

@test "operator files written while the write filter is on reach the disk below the overlay" {
  printf 'overlayroot / overlay rw 0 0\n/dev/sda2 /media/root-ro ext4 ro 0 0\n' >>"$ROOT/proc/mounts"
  as_root breakoutkey_set.sh F7
  run jq -r .breakoutkey "$ROOT/etc/kestrum/breakoutkey.json" "$ROOT/media/root-ro/etc/kestrum/breakoutkey.json"
  assert_output $'F7\nF7'
}

@test "write filter: root disk, half memory, enable and disable with a restart" {
  run "$SCRIPTS/get_DiskRoot.sh"
  assert_output sda
  run "$SCRIPTS/get_memSize_half.sh"
  assert_output 3931
  run "$SCRIPTS/overlayroot_state.sh"
  assert_output false
  as_root overlayroot_enable.sh 3931 2>/dev/null
  run "$SCRIPTS/overlayroot_state.sh"
  assert_output true
  assert_equal "$(cat "$ROOT/etc/kestrum/overlayroot_memSize.cfg")" 3931
  run actions
  assert_line 'apt-get install overlayroot'
  assert_line 'update-initramfs -u -k all'
  assert_line 'shutdown -r +1 Kestrum: write filter on'
  as_root overlayroot_disable.sh
  run "$SCRIPTS/overlayroot_state.sh"
  assert_output false
  assert_equal "$(cat "$ROOT/etc/kestrum/overlayroot_memSize.cfg")" NoSet
  # Switching off what is already off does not restart the machine.
  : >"$ROOT/var/lib/kestrum-sim/actions.log"
  as_root overlayroot_disable.sh
  run actions
  assert_output ''
}

@test "write filter: while the overlay is on, settings go to the disk below it" {
  printf 'overlayroot / overlay rw 0 0\n/dev/sda2 /media/root-ro ext4 ro 0 0\n' >"$ROOT/proc/mounts"
  mkdir -p "$ROOT/media/root-ro/etc"
  printf 'overlayroot="tmpfs:swap=1,recurse=0"\n' >"$ROOT/media/root-ro/etc/overlayroot.local.conf"
  run "$SCRIPTS/get_DiskRoot.sh"
  assert_output sda
  run "$SCRIPTS/overlayroot_state.sh"
  assert_output true
  as_root overlayroot_disable.sh
  run "$SCRIPTS/overlayroot_state.sh"
  assert_output false
  run actions
  assert_line "mount -o remount,rw $ROOT/media/root-ro"
  assert_line "mount -o remount,ro $ROOT/media/root-ro"
}

@test "write filter: root disk on other boards" {
  for case in "jetson-aarch64 nvme0n1" "nxp-aarch64 mmcblk2"; do
    read -r profile want <<<"$case"
    sim_setup "$profile"
    run "$SCRIPTS/get_DiskRoot.sh"
    assert_output "$want"
  done
}

@test "write filter: a root on LVM over LUKS is found on its disk" {
  # /dev/mapper/vg-root is dm-1, an LVM volume on dm-0, the LUKS container on nvme0n1p3.
  printf '/dev/mapper/vg-root / ext4 rw 0 0\n' >"$ROOT/proc/mounts"
  mkdir -p "$ROOT/dev/mapper" "$ROOT/sys/block/dm-1/slaves/dm-0" "$ROOT/sys/block/dm-0/slaves/nvme0n1p3" \
    "$ROOT/sys/block/nvme0n1/nvme0n1p3"
  touch "$ROOT/dev/dm-1"
  ln -s ../dm-1 "$ROOT/dev/mapper/vg-root"
  run "$SCRIPTS/get_DiskRoot.sh"
  assert_output nvme0n1
  printf 'overlayroot / overlay rw 0 0\n/dev/mapper/vg-root /media/root-ro ext4 ro 0 0\n' >"$ROOT/proc/mounts"
  run "$SCRIPTS/get_DiskRoot.sh"
  assert_output nvme0n1
}

@test "write filter: a root file system on a whole disk is on that disk" {
  # As virtual machines have it: /dev/vda holds ext4 directly; a disk's slaves folder is empty.
  printf '/dev/vda / ext4 rw 0 0\n' >"$ROOT/proc/mounts"
  mkdir -p "$ROOT/sys/block/vda/slaves"
  touch "$ROOT/dev/vda"
  run "$SCRIPTS/get_DiskRoot.sh"
  assert_success
  assert_output vda
}

@test "automatic logon on a board without GDM is refused and reads as not set" {
  sim_setup nxp-aarch64
  before=$(sysroot_digest)
  run --separate-stderr as_root AutoLogon_ON.sh kestrel
  assert_failure
  assert_equal "$stderr" "AutoLogon_ON.sh: no GDM display manager on this device: automatic logon cannot be set"
  run "$SCRIPTS/get_AutoLogon_User.sh"
  assert_output NoSet
  assert_equal "$(sysroot_digest)" "$before"
}

@test "write filter: overlay size must be a number of MB within the memory" {
  before=$(sysroot_digest)
  for bad in '' 0 -5 99999 '1;reboot' 12x; do
    run as_root overlayroot_enable.sh "$bad"
    assert_failure
  done
  assert_equal "$(sysroot_digest)" "$before"
}

@test "boot options on a desktop: splash and lock screen follow their setters" {
  run "$SCRIPTS/bootLogo_state.sh"
  assert_output true
  run "$SCRIPTS/lockScreen_state.sh"
  assert_output true
  as_root bootLogo_set.sh 0
  as_root lockScreen_set.sh 0
  run "$SCRIPTS/bootLogo_state.sh"
  assert_output false
  run "$SCRIPTS/lockScreen_state.sh"
  assert_output false
  run grep 'lock-enabled' "$ROOT/etc/dconf/db/local.d/90-kestrum"
  assert_output 'lock-enabled=false'
  [ "$ROOT/etc/dconf/db/local" -nt "$ROOT/etc/dconf/db/local.d/90-kestrum" ]
  as_root bootLogo_set.sh 1
  as_root lockScreen_set.sh 1
  run "$SCRIPTS/bootLogo_state.sh"
  assert_output true
  run "$SCRIPTS/lockScreen_state.sh"
  assert_output true
}

@test "boot splash on a PC without GRUB settings says so and creates none" {
  rm "$ROOT/etc/default/grub"
  before=$(sysroot_digest)
  for state in 1 0; do
    run as_root bootLogo_set.sh "$state"
    assert_output "the device does not boot with GRUB: the boot splash cannot be switched"
  done
  assert_equal "$(sysroot_digest)" "$before"
}

@test "boot logo on 64-bit Arm: a PNG becomes the logo, anything else is an invalid logo" {
  sim_setup jetson-aarch64
  run as_root bootLogo_state.sh
  assert_output ''
  png=$ROOT/home/kestrel/logo.png
  printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR-tiny-picture' >"$png"
  run as_root bootLogo_set.sh 1 /home/kestrel/logo.png
  assert_output true
  run as_root bootLogo_state.sh
  assert_output "data:image/png;base64,$(base64 -w0 "$png")"
  [ ${#output} -gt 10 ]
  printf 'root:secret\n' >"$ROOT/etc/shadow"
  ln -s /etc/shadow "$ROOT/home/kestrel/link.png"
  for bad in /etc/shadow /home/kestrel/none.png /home/kestrel/link.png ../../etc/passwd /home/kestrel '' /../../../etc/hostname; do
    run as_root bootLogo_set.sh 1 "$bad"
    assert_output 'invalid logo'
  done
  run as_root bootLogo_set.sh 0
  assert_output true
  run as_root bootLogo_state.sh
  assert_output ''
}

@test "boot logo on a board without plymouth says so and writes nothing" {
  sim_setup nxp-aarch64
  png=$ROOT/home/kestrel/logo.png
  printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR-tiny-picture' >"$png"
  before=$(sysroot_digest)
  run as_root bootLogo_set.sh 1 /home/kestrel/logo.png
  assert_output "no boot splash (plymouth) on this device"
  assert_equal "$(sysroot_digest)" "$before"
  # The state says why, for the console to grey the control out with.
  run as_root bootLogo_state.sh
  assert_output "no boot splash (plymouth) on this device"
}

@test "shutdown countdown: off, set, waiting for the next log-on, back off" {
  run as_user get_bsdr_state.sh
  assert_output 0
  as_user bsdr_set.sh 1 15
  run as_user get_bsdr_state.sh
  assert_output 1
  run as_user get_bsdr_countdown.sh
  assert_output 15
  touch "$ROOT/var/lib/kestrum-sim/user-manager-down"
  as_user bsdr_set.sh 1 30 2>/dev/null
  run as_user get_bsdr_state.sh
  assert_output 2
  rm "$ROOT/var/lib/kestrum-sim/user-manager-down"
  run as_user get_bsdr_state.sh
  assert_output 1
  as_user bsdr_set.sh 0
  run as_user get_bsdr_state.sh
  assert_output 0
  for bad in "1 0" "1 -3" "1 4000" "1 x" "2 10" "1 10;id"; do
    read -r state seconds <<<"$bad"
    run as_user bsdr_set.sh "$state" "$seconds"
    assert_failure
  done
}

@test "kiosk: snap list, start for the desktop user, and what the session runs" {
  run "$SCRIPTS/get_snap_list.sh"
  assert_output 'firefox,snap-store,vlc'
  as_root shelllauncher_start.sh vlc 3 1
  run cat "$ROOT/etc/kestrum/kiosk.conf"
  assert_line 'app="vlc"'
  assert_line 'action="3"'
  assert_line 'user="kestrel"'
  run "$SCRIPTS/get_AutoLogon_User.sh"
  assert_output kestrel
  grep -qx 'XSession=kestrum-kiosk' "$ROOT/var/lib/AccountsService/users/kestrel"
  grep -qx "Exec=$SCRIPTS/kiosk_session.sh" "$ROOT/usr/share/xsessions/kestrum-kiosk.desktop"
  run actions
  assert_line 'shutdown -r +1 Kestrum: kiosk shell'
  # The session's window manager and key binding come with the kiosk.
  assert_line 'apt-get install matchbox-window-manager'
  assert_line 'apt-get install python3-xlib'
  # A file application with "shut down" as its end action.
  mkdir -p "$ROOT/opt/app" && printf '#!/bin/sh\nexit 0\n' >"$ROOT/opt/app/panel" && chmod +x "$ROOT/opt/app/panel"
  as_root shelllauncher_start.sh /opt/app/panel 1 0
  run cat "$ROOT/etc/kestrum/kiosk.conf"
  assert_line 'app="/opt/app/panel"'
}

@test "kiosk: off brings back the session and automatic logon in effect before, on every desktop profile" {
  for profile in ubuntu-x86_64 jetson-aarch64; do
    sim_setup "$profile"
    account=$ROOT/var/lib/AccountsService/users/guest
    mkdir -p "${account%/*}"
    printf '[User]\nSession=ubuntu-wayland\nIcon=/home/kestrel/.face\n' >"$account"
    as_root AutoLogon_ON.sh guest
    before=$(cat "$account" "$ROOT/etc/gdm3/custom.conf")
    run as_root shelllauncher_stop.sh
    assert_success
    mkdir -p "$ROOT/opt/app" && printf '#!/bin/sh\n' >"$ROOT/opt/app/panel" && chmod +x "$ROOT/opt/app/panel"
    as_root shelllauncher_start.sh /opt/app/panel 0 0
    as_root shelllauncher_start.sh /opt/app/panel 3 0
    grep -qx 'Session=kestrum-kiosk' "$account"
    run as_root shelllauncher_stop.sh
    assert_success
    assert_equal "$(cat "$account" "$ROOT/etc/gdm3/custom.conf")" "$before"
    for gone in etc/kestrum/kiosk.conf usr/share/xsessions/kestrum-kiosk.desktop var/lib/kestrum/kiosk-before.json; do
      [ ! -e "$ROOT/$gone" ] || fail "$gone stayed ($profile)"
    done
    run actions
    assert_line 'shutdown -r +1 Kestrum: kiosk shell ended'
  done
  # A kiosk of an earlier version, without a record, still gives the default session back.
  printf '[User]\nSession=kestrum-kiosk\nXSession=kestrum-kiosk\n' >"$account"
  printf '[Desktop Entry]\n' >"$ROOT/usr/share/xsessions/kestrum-kiosk.desktop"
  as_root shelllauncher_stop.sh
  assert_equal "$(cat "$account")" '[User]'
}

@test "kiosk: refuses what is not an installed snap or an executable file" {
  before=$(sysroot_digest)
  for args in "core22 3 1" "nosuch 3 1" "vlc 4 1" "vlc 3 2" "/etc/passwd 0 0" "/opt/../bin/sh 0 0" \
              "relative/app 0 0" "/bin/sh 0 0"; do
    read -r app action mode <<<"$args"
    run as_root shelllauncher_start.sh "$app" "$action" "$mode"
    assert_failure
  done
  run as_root shelllauncher_start.sh 'vlc;reboot' 3 1
  assert_failure
  run as_root shelllauncher_start.sh '/opt/a"b' 0 0
  assert_failure
  assert_equal "$(sysroot_digest)" "$before"
}
