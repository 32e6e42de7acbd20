# shellcheck shell=bash
# Energy and start-up settings of embedded boards and desktops, shared by the
# energy scripts. Each setting has a test (ks_energy_<name>_on) and a setter
# (ks_energy_<name>_set 1|0).

KS_SLEEP_TARGETS=(sleep.target suspend.target hibernate.target hybrid-sleep.target)

# Sleep: the system may suspend unless the sleep targets are masked.
ks_energy_sleep_on() {
  [ "$(systemctl is-enabled suspend.target 2>/dev/null)" != masked ]
}
ks_energy_sleep_set() {
  if [ "$1" = 1 ]; then
    systemctl unmask "${KS_SLEEP_TARGETS[@]}" >/dev/null 2>&1
  else
    systemctl mask "${KS_SLEEP_TARGETS[@]}" >/dev/null 2>&1
  fi
}

# Energy mode: the processors run the "powersave" frequency governor.
ks_energy_governors() {
  local g
  for g in "$(ks_path /sys/devices/system/cpu)"/cpu[0-9]*/cpufreq/scaling_governor; do
    [ -e "$g" ] && printf '%s\n' "$g"
  done
}
ks_energy_mode_on() {
  local g found=1
  while IFS= read -r g; do
    [ "$(cat "$g")" = powersave ] || return 1
    found=0
  done < <(ks_energy_governors)
  return $found
}
ks_energy_mode_set() {
  local governor=performance g
  [ "$1" = 1 ] && governor=powersave
  while IFS= read -r g; do
    printf '%s\n' "$governor" >"$g" || return 1
  done < <(ks_energy_governors)
  # systemd-tmpfiles writes the governor again at every boot.
  printf '# Written by Kestrum: processor frequency governor\nw /sys/devices/system/cpu/cpu*/cpufreq/scaling_governor - - - - %s\n' "$governor" |
    ks_write_file "$(ks_path /etc/tmpfiles.d/kestrum-governor.conf)"
}

# Display power: the display is switched off after 10 idle minutes. Weston boards
# keep it in weston.ini, GNOME desktops in the system settings database.
KS_WESTON_INI=/etc/xdg/weston/weston.ini
ks_energy_display_on() {
  local v
  if [ -e "$(ks_path "$KS_WESTON_INI")" ]; then
    v=$(ks_ini_get "$(ks_path "$KS_WESTON_INI")" core idle-time) || return 1
  else
    v=$(ks_dconf_system_get org/gnome/desktop/session idle-delay) || return 0
    v=${v#uint32 }
  fi
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -gt 0 ]
}
ks_energy_display_set() {
  local seconds=0
  [ "$1" = 1 ] && seconds=600
  if [ -e "$(ks_path "$KS_WESTON_INI")" ]; then
    ks_ini_set "$(ks_path "$KS_WESTON_INI")" core idle-time "$seconds"
  else
    ks_dconf_system org/gnome/desktop/session idle-delay "uint32 $seconds"
  fi
}

# Fast start-up: no boot loader delay (U-Boot bootdelay, or the GRUB menu timeout).
ks_energy_uboot() { fw_printenv -n bootdelay >/dev/null 2>&1; }
ks_energy_fast_on() {
  local grub
  if ks_energy_uboot; then
    [ "$(fw_printenv -n bootdelay 2>/dev/null)" = 0 ]
  else
    grub=$(ks_path /etc/default/grub)
    [ -e "$grub" ] && [ "$(ks_conf_get "$grub" GRUB_TIMEOUT)" = 0 ]
  fi
}
ks_energy_fast_set() {
  local grub
  if ks_energy_uboot; then
    if [ "$1" = 1 ]; then ks_fw_setenv bootdelay 0; else ks_fw_setenv bootdelay 2; fi
  else
    grub=$(ks_path /etc/default/grub)
    [ -e "$grub" ] || return 1
    if [ "$1" = 1 ]; then
      ks_conf_set "$grub" GRUB_TIMEOUT 0 && ks_conf_set "$grub" GRUB_TIMEOUT_STYLE hidden
    else
      ks_conf_set "$grub" GRUB_TIMEOUT 5 && ks_conf_set "$grub" GRUB_TIMEOUT_STYLE menu
    fi && update-grub >/dev/null 2>&1
  fi
}

# ks_energy_switch NAME 1|0 -> applies the setting and prints "true" when it then
# reads back as asked.
ks_energy_switch() {
  local name=$1 want=${2-}
  ks_switch "$want" || { echo false; return 2; }
  "ks_energy_${name}_set" "$want" || ks_warn "setting $name failed"
  if "ks_energy_${name}_on"; then
    ks_bool [ "$want" = 1 ]
  else
    ks_bool [ "$want" = 0 ]
  fi
}
