#!/usr/bin/env bats
# The device simulator: sim/env.sh, the seeded profiles and the stub commands.

bats_require_minimum_version 1.5.0

setup() {
  load testing
  ENV=$KESTRUM_TOP/sim/env.sh
}

@test "env.sh prints the four exports in the quoted form, for every profile" {
  for case in "ubuntu-x86_64 x86_64" "jetson-aarch64 aarch64" "nxp-aarch64 aarch64"; do
    read -r profile machine <<<"$case"
    run "$ENV" "$profile" "$BATS_TEST_TMPDIR/$profile"
    assert_success
    assert_line "export KESTRUM_SYSROOT='$BATS_TEST_TMPDIR/$profile/sysroot'"
    assert_line "export KESTRUM_SIM_MACHINE='$machine'"
    assert_line "export SUDO_USER='kestrel'"
    assert_line --regexp "^export PATH='$KESTRUM_TOP/sim/bin:"
    assert_equal "${#lines[@]}" 4
    [ -f "$BATS_TEST_TMPDIR/$profile/sysroot/etc/os-release" ]
    run find "$BATS_TEST_TMPDIR/$profile/sysroot" -name .keep
    assert_output ''
  done
}

@test "env.sh keeps the state of an existing copy and does not pile up PATH" {
  eval "$("$ENV" nxp-aarch64 "$BATS_TEST_TMPDIR/s")"
  sudo fw_setenv bootdelay 0
  eval "$("$ENV" nxp-aarch64 "$BATS_TEST_TMPDIR/s")"
  run fw_printenv -n bootdelay
  assert_output 0
  run grep -o "$KESTRUM_TOP/sim/bin" <<<"${PATH//:/$'\n'}"
  assert_equal "${#lines[@]}" 1
}

@test "env.sh refuses an unknown profile" {
  run "$ENV" windows-x86_64 "$BATS_TEST_TMPDIR/w"
  assert_failure
  assert_output --partial "unknown profile"
  [ ! -e "$BATS_TEST_TMPDIR/w/sysroot" ]
}

@test "the environment's uname, os-release and device tree match the profile" {
  sim_setup jetson-aarch64
  run uname -m
  assert_output aarch64
  run lsb_release -d
  assert_output $'Description:\tUbuntu 22.04.4 LTS'
  run tr '\0' '\n' <"$ROOT/proc/device-tree/compatible"
  assert_line nvidia,tegra234
  run nvpmodel -q
  assert_output $'NV Power Mode: 15W\n2'
}

@test "sudo resets the environment as a stock sudoers does and switches the identity with -u" {
  sim_setup ubuntu-x86_64
  export KEEP_ME=dropped DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus XDG_RUNTIME_DIR=/run/user/1000
  export LANG=C.UTF-8 TERM=xterm KESTRUM_SIM_KNOB=1
  PATH=/opt/fixtures:$PATH
  run sudo -u guest bash -c 'echo "$(id -un)|$HOME|$SUDO_USER|$PATH|${KEEP_ME-}|${DBUS_SESSION_BUS_ADDRESS-}|${XDG_RUNTIME_DIR-}|$LANG|$TERM|$KESTRUM_SYSROOT|$KESTRUM_SIM_KNOB"'
  assert_output "guest|$ROOT/home/guest|root|$KESTRUM_TOP/sim/bin:$KESTRUM_TOP/sim/guard:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin||||C.UTF-8|xterm|$ROOT|1"
  # Variables named on the command line and -E pass, as root may ask of sudo.
  run sudo FOO=bar bash -c 'echo "$FOO"'
  assert_output bar
  run sudo -E bash -c 'echo "$KEEP_ME"'
  assert_output dropped
  run sudo bash -c 'id -un; id -u'
  assert_output $'root\n0'
  run sudo -u nosuch true
  assert_failure
}

@test "gsettings checks keys and types against the compiled schemas and writes only over the user's bus" {
  sim_setup ubuntu-x86_64
  run sudo -u kestrel gsettings get org.gnome.desktop.notifications show-banners
  assert_output true
  for bad in "show-banners 1" "show-banners yes" "no-such-key true"; do
    # shellcheck disable=SC2086
    run sudo -u kestrel env DBUS_SESSION_BUS_ADDRESS="unix:path=$ROOT/run/user/1000/bus" \
      gsettings set org.gnome.desktop.notifications $bad
    assert_failure
  done
  # Without the bus (sudo dropped it) the change is lost with a warning, status 0.
  run sudo -u kestrel gsettings set org.gnome.desktop.notifications show-banners false
  assert_success
  assert_output --partial "failed to commit changes to dconf"
  run sudo -u kestrel gsettings get org.gnome.desktop.notifications show-banners
  assert_output true
  # Another user's bus is no way in either.
  run sudo -u guest env DBUS_SESSION_BUS_ADDRESS="unix:path=$ROOT/run/user/1000/bus" \
    gsettings set org.gnome.desktop.notifications show-banners false
  assert_output --partial "failed to commit changes to dconf"
  run sudo -u kestrel env XDG_RUNTIME_DIR="$ROOT/run/user/1000" \
    gsettings set org.gnome.desktop.notifications show-banners false
  assert_success
  run sudo -u kestrel gsettings get org.gnome.desktop.notifications show-banners
  assert_output false
  run sudo -u guest gsettings get org.gnome.desktop.notifications show-banners
  assert_output true
  run sudo -u kestrel gnome-extensions info ding@rastersoft.com
  assert_failure
  assert_output --partial "Failed to connect to GNOME Shell"
}

@test "usbguard fails to start on a rule its parser refuses" {
  sim_setup ubuntu-x86_64
  sudo systemctl restart usbguard
  run systemctl is-active usbguard
  assert_output active
  printf 'allow with-interface one-of { 03:*:01 }\n' >"$ROOT/etc/usbguard/rules.conf"
  run sudo systemctl restart usbguard
  assert_failure
  run systemctl is-active usbguard
  assert_output inactive
}

@test "swapon lists a swap file without its header page, as the kernel does" {
  sim_setup ubuntu-x86_64
  truncate -s 8M "$ROOT/swap2"
  sudo mkswap "$ROOT/swap2" >/dev/null
  sudo swapon "$ROOT/swap2"
  run awk '$1 == "/swap2" { print $3 }' "$ROOT/proc/swaps"
  assert_output 8188
}

@test "boards without GRUB, GDM or plymouth have no such commands" {
  # Ubuntu's plymouth has no plymouth-set-default-theme either.
  for case in "jetson-aarch64 update-grub" "nxp-aarch64 update-grub" "nxp-aarch64 plymouth-set-default-theme" \
    "ubuntu-x86_64 plymouth-set-default-theme"; do
    read -r profile cmd <<<"$case"
    sim_setup "$profile"
    run -127 sudo "$cmd"
  done
  [ ! -d "$ROOT/etc/gdm3" ] && [ ! -d "$ROOT/usr/share/plymouth" ]
  sim_setup ubuntu-x86_64
  run sudo update-grub
  assert_success
}

@test "update-alternatives: the default.plymouth choice, only among registered alternatives, only by root" {
  sim_setup ubuntu-x86_64
  run update-alternatives --query default.plymouth
  assert_line 'Value: /usr/share/plymouth/themes/bgrt/bgrt.plymouth'
  run sudo update-alternatives --set default.plymouth /usr/share/plymouth/themes/nosuch/nosuch.plymouth
  assert_failure 2
  run sudo -u kestrel update-alternatives --set default.plymouth /usr/share/plymouth/themes/text/text.plymouth
  assert_failure
  run sudo update-alternatives --install /usr/share/plymouth/themes/default.plymouth default.plymouth /usr/share/plymouth/themes/none.plymouth 100
  assert_failure 2
  run update-alternatives --query nosuch
  assert_failure 2
  sudo update-alternatives --set default.plymouth /usr/share/plymouth/themes/text/text.plymouth
  [ "$(readlink "$ROOT/usr/share/plymouth/themes/default.plymouth")" = /usr/share/plymouth/themes/text/text.plymouth ]
}

@test "privileged stubs refuse the desktop user, as on the device" {
  sim_setup ubuntu-x86_64
  for cmd in "systemctl restart usbguard" "apt-get install -y overlayroot" "update-initramfs -u" "shutdown -r now"; do
    # shellcheck disable=SC2086
    run sudo -u kestrel $cmd
    assert_failure
  done
}

@test "stubs never act without a simulated sysroot" {
  for cmd in systemctl gsettings usbguard apt-get swapon reboot mount nvpmodel; do
    run env -u KESTRUM_SYSROOT "$KESTRUM_TOP/sim/bin/$cmd" --help
    assert_failure
    assert_output --partial "does not name a simulated sysroot"
    run env KESTRUM_SYSROOT=/ "$KESTRUM_TOP/sim/bin/$cmd" --help
    assert_failure
  done
}

@test "stubs refuse paths outside the simulated sysroot" {
  sim_setup ubuntu-x86_64
  for cmd in "fallocate -l 1M /tmp/kestrum-outside" "swapon /swapfile" "mkswap /etc/passwd" \
             "mount -o remount,rw /" "fallocate -l 1M $ROOT/../escape"; do
    # shellcheck disable=SC2086
    run sudo $cmd
    assert_failure
  done
  [ ! -e /tmp/kestrum-outside ] && [ ! -e "$ROOT/../escape" ]
}

@test "stub commands are shellcheck-clean" {
  run shellcheck -x "$KESTRUM_TOP"/sim/bin/* "$KESTRUM_TOP/sim/guard/tripwire" "$KESTRUM_TOP/sim/lib/stub.sh" \
    "$KESTRUM_TOP/sim/testing.bash" "$KESTRUM_TOP/sim/env.sh"
  assert_success
}

@test "rtcwake sets, shows and clears the simulated alarm, and refuses what the real one refuses" {
  sim_setup ubuntu-x86_64
  local alarm=$ROOT/sys/class/rtc/rtc0/wakealarm before
  before=$(date +%s)
  run sudo rtcwake -m no -s 60
  assert_success
  [ "$(cat "$alarm")" -ge $((before + 60)) ] && [ "$(cat "$alarm")" -le $(($(date +%s) + 60)) ]
  run sudo rtcwake -m show
  assert_output --regexp '^alarm: on  '
  run sudo rtcwake -m disable
  run sudo rtcwake -m show
  assert_output "alarm: off"
  local bad
  for bad in "-m no" "-m no -s soon" "-m sleep -s 5" "-m mem -s 5" "-m off -s 5" "-d rtc7 -m no -s 5" "--frobnicate"; do
    # shellcheck disable=SC2086 # the options as words
    run sudo rtcwake $bad
    assert_failure
  done
  run sudo -u "$SUDO_USER" rtcwake -m no -s 5
  assert_failure
  assert_output --partial "Permission denied"
  assert_equal "$(cat "$alarm")" ""
}

# Every feature script, with no argument and with the switch values most of
# them take, under the simulator's PATH: none may get past the stubs to a
# program of this machine that changes it (those are tripwires behind them).
@test "no script reaches a real program that changes the machine" {
  sim_setup ubuntu-x86_64
  local wire=$ROOT/var/lib/kestrum-sim/tripwire.log script arg
  # The tripwire itself: a program with no stub is stopped and noted.
  run sudo hwclock --systohc
  assert_failure 126
  assert_equal "$(cat "$wire")" "hwclock --systohc"
  rm "$wire"

  cp -a "$KESTRUM_TOP/plugins/toolbench/scripts" "$BATS_TEST_TMPDIR/toolbench"
  export KESTRUM_TOOLBENCH_VAR=$BATS_TEST_TMPDIR/toolbench-var
  while IFS= read -r script; do
    for arg in "" true false; do
      timeout 20 sudo "$script" ${arg:+"$arg"} </dev/null >/dev/null 2>&1 || true
    done
  done < <(find "$SCRIPTS" "$BATS_TEST_TMPDIR/toolbench" -name '*.sh' ! -name kestrum-common.sh ! -name toolbench-gateway.sh | sort)
  [ ! -e "$wire" ] || fail "reached the host's own programs: $(cat "$wire")"
}

@test "apt-get and dpkg-query share the simulated package database" {
  sim_setup ubuntu-x86_64
  run sudo apt-get -s install overlayroot
  assert_output $'Inst cryptsetup-bin (2:2.4.3-1ubuntu1.2 Ubuntu:22.04/jammy [amd64])\nInst overlayroot (0.48.1-0ubuntu1 Ubuntu:22.04/jammy [amd64])'
  sudo apt-get install -y overlayroot >/dev/null
  run dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f='${Status}' overlayroot
  assert_output 'install ok installed'
  run sudo apt-get install -y no-such-package
  assert_failure
}

@test "lsblk lists the asked columns of the system disk and both sticks, the log stick while mounted" {
  eval "$("$ENV" ubuntu-x86_64 "$BATS_TEST_TMPDIR/s")"
  run lsblk -J -b -o NAME,SIZE,RM,MOUNTPOINT
  assert_success
  assert_equal "$(jq -c '[.blockdevices[] | [.name, .size, .rm, .mountpoint, (.children // [] | map(.name))]]' <<<"$output")" \
    '[["sda",64023257088,false,null,["sda2"]],["sdb",67108864,true,null,[]],["sdc",8053063680,true,null,["sdc1"]]]'
  assert_equal "$(jq -r '.blockdevices[2].children[0].mountpoint' <<<"$output")" "$KESTRUM_SYSROOT/media/kestrel/KESTRUM"
  assert_equal "$(jq -c '.blockdevices[0] | keys' <<<"$output")" '["children","mountpoint","name","rm","size"]'
  # Without -b sizes are texts, as the real lsblk prints them.
  run lsblk -J -o NAME,SIZE
  assert_equal "$(jq -c '[.blockdevices[].size]' <<<"$output")" '["59.6G","64M","7.5G"]'
  run lsblk -J -o NAME,NOSUCH
  assert_failure
  assert_output "lsblk: unknown column: NOSUCH"
  rmdir "$KESTRUM_SYSROOT/media/kestrel/KESTRUM"
  run lsblk -J -o NAME
  assert_equal "$(jq -c '[.blockdevices[].name]' <<<"$output")" '["sda","sdb"]'
}

@test "usbguard's package: its program only once installed, a policy of the devices present at install, an existing rule file kept" {
  sim_setup ubuntu-x86_64
  sudo apt-get purge -y usbguard >/dev/null
  rm -rf "$ROOT/etc/usbguard"
  run -127 usbguard generate-policy
  run sudo systemctl is-active usbguard.service
  assert_output inactive
  sudo apt-get install -y usbguard >/dev/null
  [ "$(stat -c %a "$ROOT/etc/usbguard/rules.conf")" = 600 ]
  run cat "$ROOT/etc/usbguard/rules.conf"
  assert_output "$(usbguard generate-policy)"
  run systemctl is-enabled usbguard.service
  assert_output enabled
  run systemctl is-active usbguard.service
  assert_output active
  # Reinstalled over a rule file, the package keeps it.
  sudo apt-get purge -y usbguard >/dev/null
  echo allow >"$ROOT/etc/usbguard/rules.conf"
  sudo apt-get install -y usbguard >/dev/null
  run cat "$ROOT/etc/usbguard/rules.conf"
  assert_output allow
}

@test "snap refresh holds: root only, forever or a duration, installed snaps, hold and unhold not together" {
  sim_setup ubuntu-x86_64
  while read -r user args; do
    # shellcheck disable=SC2086
    run sudo -u "$user" snap refresh $args
    assert_failure
  done <<'TABLE'
kestrel --hold
root    --hold=soon
root    --hold nosuch
root    --hold --unhold
root
TABLE
  [ ! -s "$ROOT/var/lib/kestrum-sim/snap-holds" ]
  sudo snap refresh --hold=72h firefox
  run snap get system refresh.hold
  assert_failure
  sudo snap refresh --hold
  run snap get system refresh.hold
  assert_output forever
  sudo snap refresh --unhold
  run snap get system refresh.hold
  assert_failure
  sim_setup nxp-aarch64
  run -127 sudo snap refresh --hold
}
