#!/usr/bin/env bash
# Turns the desktop into a kiosk that runs one application, from the next boot
# on (the machine restarts in a minute):
#   shelllauncher_start.sh APP ACTION MODE
# MODE 1: APP is an installed snap; MODE 0: APP is an executable file.
# ACTION, when the application ends: 0 nothing, 1 shut down, 2 restart, 3 start it again.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

app=${1-} action=${2-} mode=${3-}
fail() { ks_warn "$*"; exit 2; }
[[ $mode == [01] ]] || fail "mode [$mode] is not 0 or 1"
[[ $action == [0-3] ]] || fail "action [$action] is not 0..3"
if [ "$mode" = 1 ]; then
  if ! ks_is_name "$app" || [[ ,$("$(dirname "$0")/get_snap_list.sh"), != *",$app,"* ]]; then
    fail "[$app] is not an installed snap application"
  fi
else
  [[ $app =~ ^/[A-Za-z0-9._+@/\ -]{1,255}$ && $app != *..* ]] || fail "[$app] is not a plain absolute path"
  if [ ! -f "$(ks_path "$app")" ] || [ ! -x "$(ks_path "$app")" ]; then
    fail "[$app] is not an executable file"
  fi
fi
user=$(ks_autologon_user || ks_desktop_user)
ks_is_login_user "$user" || fail "no desktop user to run the kiosk"
ks_has_gdm || { ks_warn "no GDM display manager on this device: the kiosk session cannot be set"; exit 1; }
# The session shows the application full screen under a small window manager
# and binds the breakout key through X (python3-xlib).
for pkg in matchbox-window-manager python3-xlib; do
  ks_pkg_ensure "$pkg" || { ks_warn "cannot install $pkg for the kiosk session"; exit 1; }
done

account=$(ks_path "/var/lib/AccountsService/users/$user")
# The settings the kiosk replaces, as they were (null: the key was not set),
# kept once: starting the kiosk again does not record the kiosk itself.
if [ ! -e "$(ks_kiosk_before)" ]; then
  value() { local v; if v=$(ks_ini_get "$1" "$2" "$3"); then jq -n --arg v "$v" '$v'; else echo null; fi; }
  jq -n --arg user "$user" --arg account "/var/lib/AccountsService/users/$user" \
    --argjson session "$(value "$account" User Session)" --argjson xsession "$(value "$account" User XSession)" \
    --argjson enable "$(value "$(ks_gdm_conf)" daemon AutomaticLoginEnable)" \
    --argjson login "$(value "$(ks_gdm_conf)" daemon AutomaticLogin)" \
    '{user: $user, account: $account, Session: $session, XSession: $xsession,
      AutomaticLoginEnable: $enable, AutomaticLogin: $login}' | ks_write_file "$(ks_kiosk_before)" 0600 ||
    { ks_warn "cannot record the settings before the kiosk"; exit 1; }
fi
conf=$(ks_path "$KS_KIOSK_CONF")
printf '# Written by Kestrum: the kiosk shell\n' | ks_write_file "$conf" || exit 1
for kv in "user=$user" "mode=$mode" "app=$app" "action=$action"; do
  ks_conf_set "$conf" "${kv%%=*}" "${kv#*=}" || exit 1
done
printf '[Desktop Entry]\nName=Kestrum Kiosk\nComment=One application, full screen\nExec=%s/kiosk_session.sh\nType=Application\n' \
  "$(ks_scripts_dir)" | ks_write_file "$(ks_path "/usr/share/xsessions/$KS_KIOSK_SESSION.desktop")" || exit 1
ks_ini_set "$account" User Session "$KS_KIOSK_SESSION" &&
  ks_ini_set "$account" User XSession "$KS_KIOSK_SESSION" || exit 1
ks_autologon_set "$user" || exit 1
ks_schedule_reboot "kiosk shell"
