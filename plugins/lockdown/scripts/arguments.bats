#!/usr/bin/env bats
# Arguments are data: a name, key, mode or path that is not well formed is
# refused and changes nothing, whatever it would mean to a shell.

bats_require_minimum_version 1.5.0

setup() {
  load ../../../sim/testing
}

# refused PROFILE AS SCRIPT ARG... : the script fails or prints a failure word,
# and neither the sysroot nor the scripts folder changed.
refused() {
  local profile=$1 as=$2 script=$3 before
  shift 3
  sim_setup "$profile"
  before=$(sysroot_digest)
  run --separate-stderr "$as" "$script" "$@"
  if [ "$status" -eq 0 ] && [[ $output != false && $output != 'invalid logo' ]]; then
    fail "$script $* was accepted: [$output]"
  fi
  assert_equal "$(sysroot_digest)" "$before"
}

@test "hostile arguments are refused with nothing changed" {
  # profile | how it runs | script | arguments, one per field
  while IFS='|' read -r -a row; do
    [ ${#row[@]} -ge 3 ] || continue
    refused "${row[@]}"
  done <<'CASES'
nxp-aarch64|as_root|set_display_mode.sh|HDMI;reboot
nxp-aarch64|as_root|set_display_mode.sh|imx8mp-evk.dtb
nxp-aarch64|as_root|set_display_mode.sh|
nxp-aarch64|as_root|set_display_mode.sh|$(reboot)
ubuntu-x86_64|as_user|predefinedkey_get.sh|terminal;id|org.gnome.settings-daemon.plugins.media-keys
ubuntu-x86_64|as_user|predefinedkey_get.sh|terminal|org.gnome;id
ubuntu-x86_64|as_user|predefinedkey_set.sh|terminal|['<Alt>t'] ; id|org.gnome.settings-daemon.plugins.media-keys
ubuntu-x86_64|as_user|predefinedkey_set.sh|terminal|['a\'b']|org.gnome.settings-daemon.plugins.media-keys
ubuntu-x86_64|as_user|predefinedkey_set.sh|terminal|true|org.gnome.settings-daemon.plugins.media-keys
ubuntu-x86_64|as_user|predefinedkey_set.sh|../x|[]|org.gnome.settings-daemon.plugins.media-keys
ubuntu-x86_64|as_root|breakoutkey_set.sh|$(id)
ubuntu-x86_64|as_root|breakoutkey_set.sh|F13
ubuntu-x86_64|as_root|breakoutkey_set.sh|"}
ubuntu-x86_64|as_root|shelllauncher_breakoutkey.sh|2|F1
ubuntu-x86_64|as_root|shelllauncher_breakoutkey.sh|1|F1;id
ubuntu-x86_64|as_root|whitelist_Keyboard.sh|allow;reboot
ubuntu-x86_64|as_root|whitelist_Keyboard.sh|
ubuntu-x86_64|as_root|whitelist_class.sh|allow
ubuntu-x86_64|as_root|add_touch_rules.sh|allow id *
ubuntu-x86_64|as_root|bootLogo_set.sh|1;reboot
ubuntu-x86_64|as_root|lockScreen_set.sh|yes
jetson-aarch64|as_root|get_power_mode_list.sh|ID;id
jetson-aarch64|as_root|get_cpu_core_list.sh|../../x
jetson-aarch64|as_root|set_power_mode.sh|1 2
CASES
}
