#!/usr/bin/env bash
# The kiosk desktop session (started by the display manager): a full-screen
# window manager, the application of /etc/kestrum/kiosk.conf run again or ended
# by its action, and the breakout key bound. The breakout key ends the kiosk
# session; the display manager logs the user on again, and for the rest of this
# boot that log-on starts the ordinary desktop, where the console is.
#   kiosk_session.sh               the session
#   kiosk_session.sh --breakout    what the breakout key runs
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

marker=${HOME:-$(ks_user_home "$(id -un)")}/.cache/kestrum/kiosk-breakout
boot_id() { cat "$(ks_path /proc/sys/kernel/random/boot_id)" 2>/dev/null; }

if [ "${1-}" = --breakout ]; then
  mkdir -p "$(dirname "$marker")" && boot_id >"$marker"
  kill -TERM "${KESTRUM_KIOSK_PID:?}"
  exit 0
fi

if [ -n "$(boot_id)" ] && [ "$(cat "$marker" 2>/dev/null)" = "$(boot_id)" ]; then
  exec gnome-session --session=ubuntu
fi

conf=$(ks_path "$KS_KIOSK_CONF")
mode=$(ks_conf_get "$conf" mode) app=$(ks_conf_get "$conf" app) action=$(ks_conf_get "$conf" action)
key=$(jq -r '.breakoutkey // "Disable"' "$(ks_operator_read "$(ks_setting_file shelllauncher_info.json)")" 2>/dev/null)

# The breakout key ends this script, which ends the window manager and the
# application with it, and so the session.
export KESTRUM_KIOSK_PID=$$
children=()
# Waiting for them means the session is over only when its application is.
end_session() {
  kill "${children[@]}" 2>/dev/null
  wait
  exit 0
}
trap end_session TERM INT

# Application windows are shown full screen, without decorations.
matchbox-window-manager -use_titlebar no &
children+=($!)
if [ "${key:-Disable}" != Disable ]; then
  python3 "$(ks_scripts_dir)/kiosk_breakout.py" "$key" "$0" --breakout &
  children+=($!)
fi

run() {
  if [ "$mode" = 1 ]; then
    ks_is_name "$app" || return 1
    snap run "$app" &
  else
    [[ $app == /* ]] || return 1
    "$app" &
  fi
  children+=($!)
  wait $!
}
while :; do
  run
  case $action in
    1) systemctl poweroff; exit ;;
    2) systemctl reboot; exit ;;
    3) sleep 1 ;;
    *) break ;;
  esac
done
end_session
