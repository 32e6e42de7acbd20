#!/usr/bin/env bats
# The device simulator: sim/env.sh, the seeded profiles and the stub commands.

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

@test "sudo keeps the environment and switches the simulated identity with -u" {
  sim_setup ubuntu-x86_64
  export KEEP_ME=kept
  run sudo -u guest bash -c 'echo "$(id -un) $HOME $SUDO_USER $KEEP_ME"'
  assert_output "guest $ROOT/home/guest root kept"
  run sudo bash -c 'id -un; id -u'
  assert_output $'root\n0'
  run sudo -u nosuch true
  assert_failure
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
  run shellcheck -x "$KESTRUM_TOP"/sim/bin/* "$KESTRUM_TOP/sim/lib/stub.sh" "$KESTRUM_TOP/sim/testing.bash"
  assert_success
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
