# shellcheck shell=bash
# Energy and start-up settings of embedded boards and desktops, shared by the
# energy scripts. Each setting has a test (ks_energy_<name>_on) and a setter
# (ks_energy_<name>_set 1|0).

# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "${BASH_SOURCE[0]%/*}/kestrum-boot.sh"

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
# On records each processor's governor as it was (once), and systemd-tmpfiles
# writes powersave again at every boot; off puts the recorded governors back
# and drops the boot entry (without a record: the kernel's usual governor).
ks_energy_governor_record() { printf '%s/energy-governors\n' "$(ks_state_dir)"; }
KS_GOVERNOR_BOOT=/etc/tmpfiles.d/kestrum-governor.conf
ks_energy_mode_set() {
  local g record want
  record=$(ks_energy_governor_record)
  if [ "$1" = 1 ]; then
    if [ ! -e "$record" ]; then
      while IFS= read -r g; do printf '%s %s\n' "$(basename "$(dirname "$(dirname "$g")")")" "$(cat "$g")"; done \
        < <(ks_energy_governors) | ks_write_file "$record" || return 1
    fi
    while IFS= read -r g; do
      printf 'powersave\n' >"$g" || return 1
    done < <(ks_energy_governors)
    printf '# Written by Kestrum: processor frequency governor\nw /sys/devices/system/cpu/cpu*/cpufreq/scaling_governor - - - - powersave\n' |
      ks_write_file "$(ks_path "$KS_GOVERNOR_BOOT")"
    return
  fi
  while IFS= read -r g; do
    want=$(awk -v cpu="$(basename "$(dirname "$(dirname "$g")")")" '$1 == cpu && $2 ~ /^[a-z]+$/ { print $2 }' "$record" 2>/dev/null)
    [ -n "$want" ] || want=$(ks_energy_default_governor "$g")
    printf '%s\n' "$want" >"$g" || return 1
  done < <(ks_energy_governors)
  ks_remove_file "$(ks_path "$KS_GOVERNOR_BOOT")" && ks_remove_file "$record"
}

# ks_energy_default_governor GOVERNOR_FILE -> the kernel's usual choice among
# those the processor offers: schedutil, else ondemand, else performance.
ks_energy_default_governor() {
  local offered g
  offered=" $(cat "$(dirname "$1")/scaling_available_governors" 2>/dev/null) "
  for g in schedutil ondemand performance; do
    [[ $offered == *" $g "* ]] && { echo "$g"; return; }
  done
  echo schedutil
}

# ks_energy_cores_boot -> the cores taken offline stay offline after a restart:
# one systemd-tmpfiles line each, no file when all are online.
KS_CORES_BOOT=/etc/tmpfiles.d/kestrum-cores.conf
ks_energy_cores_boot() {
  local d lines=''
  while IFS= read -r d; do
    [ "$(cat "$d/online" 2>/dev/null)" = 0 ] && lines+="w /sys/devices/system/cpu/${d##*/}/online - - - - 0"$'\n'
  done < <(ks_cpu_cores)
  if [ -z "$lines" ]; then
    ks_remove_file "$(ks_path "$KS_CORES_BOOT")"
  else
    printf '# Written by Kestrum: processor cores switched off\n%s' "$lines" | ks_write_file "$(ks_path "$KS_CORES_BOOT")"
  fi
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
  if ks_energy_uboot; then
    [ "$(fw_printenv -n bootdelay 2>/dev/null)" = 0 ]
  else
    # grub.d's drop-ins (cloud images set the timeout there) come last.
    [ -e "$(ks_path /etc/default/grub)" ] && [ "$(ks_grub_setting GRUB_TIMEOUT)" = 0 ]
  fi
}
ks_energy_fast_set() {
  local grub over
  if ks_energy_uboot; then
    if [ "$1" = 1 ]; then ks_fw_setenv bootdelay 0; else ks_fw_setenv bootdelay 2; fi
  else
    grub=$(ks_path /etc/default/grub)
    [ -e "$grub" ] || return 1
    if over=$(ks_grub_overridden GRUB_TIMEOUT); then
      ks_warn "the boot menu timeout is set in $over, which overrides /etc/default/grub"
      return 1
    fi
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
