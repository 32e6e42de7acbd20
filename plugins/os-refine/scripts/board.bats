#!/usr/bin/env bats
# Embedded board settings (NXP profile) and NVIDIA power management (Jetson).

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
}

@test "energy switches: seeded states, then each setter confirms and its getter agrees" {
  sim_setup nxp-aarch64
  for case in "energysleep true" "energymode false" "hdmionoff false" "faststartup false" "energyall false"; do
    read -r item want <<<"$case"
    run as_root "get_${item}_state.sh"
    assert_output "$want"
  done
  for case in "set_energysleep_mode.sh energysleep" "set_energymode.sh energymode" \
              "set_hdmionoff_mode.sh hdmionoff" "set_faststartup_mode.sh faststartup"; do
    read -r setter item <<<"$case"
    for value in 1 0 1; do
      run as_root "$setter" "$value"
      assert_output true
      run as_root "get_${item}_state.sh"
      assert_output "$([ "$value" = 1 ] && echo true || echo false)"
    done
  done
  run fw_printenv -n bootdelay
  assert_output 0
  run grep -x 'idle-time=600' "$ROOT/etc/xdg/weston/weston.ini"
  assert_success
}

@test "energy master switch turns all savings on; the sleep switch alone turns it off" {
  sim_setup nxp-aarch64
  run as_root set_energyall_mode.sh 1
  assert_output true
  run as_root get_energyall_state.sh
  assert_output true
  as_root set_energysleep_mode.sh 0
  run as_root get_energyall_state.sh
  assert_output false
  run actions
  assert_line 'systemctl mask suspend.target'
}

@test "energy switches on a desktop use the settings database and the boot menu" {
  sim_setup ubuntu-x86_64
  run as_root set_hdmionoff_mode.sh 0
  assert_output true
  run as_root get_hdmionoff_state.sh
  assert_output false
  grep -qx '/org/gnome/desktop/session/idle-delay' "$ROOT/etc/dconf/db/local.d/locks/90-kestrum"
  run as_root set_faststartup_mode.sh 0
  assert_output true
  run grep -E '^GRUB_TIMEOUT=' "$ROOT/etc/default/grub"
  assert_output 'GRUB_TIMEOUT="5"'
}

@test "energy setters reject anything but 1 and 0" {
  sim_setup nxp-aarch64
  before=$(sysroot_digest)
  for arg in '' 2 true '1;reboot'; do
    run --separate-stderr as_root set_energymode.sh "$arg"
    assert_output false
  done
  assert_equal "$(sysroot_digest)" "$before"
}

@test "display setups: list, current, switch; false without a boot loader environment" {
  sim_setup nxp-aarch64
  run as_root get_display_list.sh
  assert_output 'HDMI LVDS-dual LVDS-panel MIPI-DSI'
  run as_root get_display_state.sh
  assert_output HDMI
  run as_root set_display_mode.sh MIPI-DSI
  assert_output true
  run as_root get_display_state.sh
  assert_output MIPI-DSI
  run fw_printenv -n fdtfile
  assert_output imx8mp-evk-rm67199.dtb
  rm "$ROOT/boot/imx8mp-evk-rm67199.dtb"
  run as_root get_display_list.sh
  assert_output 'HDMI LVDS-dual LVDS-panel'
  sim_setup ubuntu-x86_64
  run as_root get_display_list.sh
  assert_output false
}

@test "serial ports: PORT=MODE# records, switched together, a bad record changes nothing" {
  sim_setup nxp-aarch64
  run as_root get_uart_state.sh
  assert_output 'ttymxc1=RS232#ttymxc2=RS485#'
  run as_root set_uart_mode.sh 'ttymxc1=RS485#ttymxc2=RS232#'
  assert_output true
  run as_root get_uart_state.sh
  assert_output 'ttymxc1=RS485#ttymxc2=RS232#'
  for bad in 'ttymxc1=RS422#' 'ttymxc1=RS232#ttyS0=RS485#' 'ttymxc1#' '../x=RS232#' "ttymxc1=RS232'#"; do
    run --separate-stderr as_root set_uart_mode.sh "$bad"
    assert_output false
  done
  run as_root get_uart_state.sh
  assert_output 'ttymxc1=RS485#ttymxc2=RS232#'
  rm "$ROOT/dev/ttymxc2"
  run as_root get_uart_state.sh
  assert_output 'ttymxc1=RS485#'
}

@test "serial ports: the saved modes are applied again at every boot by an enabled unit" {
  sim_setup nxp-aarch64
  run as_root set_uart_mode.sh 'ttymxc1=RS485#'
  assert_output true
  run actions
  assert_line 'systemctl enable kestrum-uart.service'
  unit=$ROOT/etc/systemd/system/kestrum-uart.service
  run grep -x "ExecStart=$SCRIPTS/uart_apply.sh" "$unit"
  assert_success
  grep -qx 'WantedBy=multi-user.target' "$unit"
  # What the unit runs at boot: every port back into its saved mode.
  run --separate-stderr as_root uart_apply.sh
  assert_success
  # A port that is a device but cannot report a mode reads as saved.
  rm "$ROOT/dev/ttymxc1"
  mknod "$ROOT/dev/ttymxc1" c 1 3
  run as_root get_uart_state.sh
  assert_output 'ttymxc1=RS485#ttymxc2=RS485#'
}

@test "power modes: ids and names blank-terminated, the current id, switching" {
  sim_setup jetson-aarch64
  run as_root get_power_mode_list.sh ID
  assert_output '0 1 2 3 '
  run as_root get_power_mode_list.sh NAME
  assert_output 'MAXN 10W 15W 25W '
  run as_root get_power_mode.sh
  assert_output 2
  as_root set_power_mode.sh 0
  run as_root get_power_mode.sh
  assert_output 0
  for bad in 4 -1 x '1;id' ''; do
    run as_root set_power_mode.sh "$bad"
    assert_failure
  done
  run as_root get_power_mode.sh
  assert_output 0
}

@test "processor cores: names, states with NA for the fixed core, switching, the last core stays" {
  sim_setup jetson-aarch64
  run as_root get_cpu_core_list.sh NAME
  assert_output 'cpu0 cpu1 cpu2 cpu3 cpu4 cpu5 '
  run as_root get_cpu_core_list.sh STATUS
  assert_output 'NA true true true true false '
  run as_root set_cpu_core.sh cpu5 true
  assert_output true
  run as_root set_cpu_core.sh cpu1 false
  assert_output true
  run as_root get_cpu_core_list.sh STATUS
  assert_output 'NA false true true true true '
  for args in "cpu0 false" "cpu9 true" "cpu1 maybe" "../cpu1 true"; do
    read -r core state <<<"$args"
    run --separate-stderr as_root set_cpu_core.sh "$core" "$state"
    assert_output false
  done
  # The last online core cannot be taken offline.
  sim_setup nxp-aarch64
  echo 0 >"$ROOT/sys/devices/system/cpu/cpu0/online"
  as_root set_cpu_core.sh cpu1 false
  as_root set_cpu_core.sh cpu2 false
  run --separate-stderr as_root set_cpu_core.sh cpu3 false
  assert_output false
  run as_root get_cpu_core_list.sh STATUS
  assert_output 'false false false true '
}

@test "energy mode off puts back each processor's governor from before, on every profile" {
  for profile in ubuntu-x86_64 jetson-aarch64 nxp-aarch64; do
    sim_setup "$profile"
    mapfile -t govs < <(ls "$ROOT"/sys/devices/system/cpu/cpu[0-9]*/cpufreq/scaling_governor)
    [ ${#govs[@]} -gt 0 ] || fail "no governors in $profile"
    i=0
    for g in "${govs[@]}"; do
      if [ $((i % 2)) = 0 ]; then echo ondemand >"$g"; else echo schedutil >"$g"; fi
      i=$((i + 1))
    done
    before=$(cat "${govs[@]}")
    run as_root set_energymode.sh 1
    assert_output true
    # Switching on twice keeps the first record, not powersave.
    as_root set_energymode.sh 1
    grep -qx 'w /sys/devices/system/cpu/cpu\*/cpufreq/scaling_governor - - - - powersave' "$ROOT/etc/tmpfiles.d/kestrum-governor.conf"
    run as_root set_energymode.sh 0
    assert_output true
    assert_equal "$(cat "${govs[@]}")" "$before"
    [ ! -e "$ROOT/etc/tmpfiles.d/kestrum-governor.conf" ] || fail "the boot entry stayed ($profile)"
  done
}

@test "processor cores switched off stay off after a restart, until switched on" {
  sim_setup jetson-aarch64
  conf=$ROOT/etc/tmpfiles.d/kestrum-cores.conf
  as_root set_cpu_core.sh cpu2 false
  run grep -v '^#' "$conf"
  assert_output $'w /sys/devices/system/cpu/cpu2/online - - - - 0\nw /sys/devices/system/cpu/cpu5/online - - - - 0'
  as_root set_cpu_core.sh cpu5 true
  as_root set_cpu_core.sh cpu2 true
  [ ! -e "$conf" ]
}
