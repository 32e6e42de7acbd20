#!/usr/bin/env bats
# System information scripts, in the forms the agent parses: key=value# records,
# "name: address" lines and "name#size" lines, each within 255 characters.

setup() {
  load ../../../../sim/testing
}

# records TEXT -> "key=value" lines of the key=value# records.
records() { tr '#' '\n' <<<"$1" | grep '='; }

@test "system facts per profile" {
  for case in \
    "ubuntu-x86_64|processor=Intel(R) Core(TM) i5-8365UE CPU @ 1.60GHz|memory=7.7|platform=IPC-7220|secureboot=true" \
    "jetson-aarch64|processor=NVIDIA tegra234|memory=14.9|cputemperature=47.5|serialnumber=1423123045678|softwareversion=L4T R36.3.0" \
    "nxp-aarch64|processor=NXP imx8mp|modelname=NXP i.MX8MPlus EVK board|softwareversion=6.1-mickledore"; do
    IFS='|' read -r -a want <<<"$case"
    profile=${want[0]}
    want=("${want[@]:1}")
    sim_setup "$profile"
    run "$SCRIPTS/get_systeminfo.sh"
    assert_success
    [ "${#output}" -le 255 ] || fail "too long: ${#output}"
    [[ $output == *'#' ]] || fail "records must end in #: $output"
    run records "$output"
    for line in "${want[@]}"; do assert_line "$line"; done
    assert_line --regexp '^systemboottime=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}$'
  done
}

@test "system facts stay within 255 characters with whole records" {
  sim_setup jetson-aarch64
  printf '%0300d\0' 0 >"$ROOT/proc/device-tree/serial-number"
  printf 'NVIDIA "Jetson"=#model with a very long name indeed, longer than anything\0' >"$ROOT/proc/device-tree/model"
  run "$SCRIPTS/get_systeminfo.sh"
  [ "${#output}" -le 255 ]
  [[ $output == *'#' ]]
  run records "$output"
  assert_line 'platform=NVIDIA Jetsonmodel with a very long name'
  refute_output --partial '"'
}

@test "device-tree strings: NUL-separated parts, control characters and outer spaces" {
  sim_setup nxp-aarch64
  printf '  i.MX\tboard\001 \0rev B\0' >"$ROOT/proc/device-tree/model"
  printf 'fsl,imx8mp-evk\0\0nxp,imx93\0\0' >"$ROOT/proc/device-tree/compatible"
  rm "$ROOT/sys/class/thermal/thermal_zone0/temp"
  run "$SCRIPTS/get_systeminfo.sh"
  assert_success
  run records "$output"
  assert_line 'platform=i.MXboard rev B'
  assert_line 'processor=NXP imx93'
  refute_line --partial cputemperature
}

@test "networks: one 'name: address' line per interface, loopback left out" {
  sim_setup jetson-aarch64
  run "$SCRIPTS/get_networkinfo.sh"
  assert_output $'eth0: 10.0.0.41\nwlan0: 10.0.0.5'
}

@test "disks: 'name#GB' lines, virtual and empty devices left out" {
  for case in "ubuntu-x86_64 sda#256" "jetson-aarch64 nvme0n1#256" "nxp-aarch64 mmcblk2#16"; do
    read -r profile want <<<"$case"
    sim_setup "$profile"
    run "$SCRIPTS/get_diskinfo.sh"
    assert_output "$want"
  done
}
