#!/usr/bin/env bash
# The kiosk desktop session (started by the display manager): runs the
# application of /etc/kestrum/kiosk.conf and does its action when it ends.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

conf=$(ks_path "$KS_KIOSK_CONF")
mode=$(ks_conf_get "$conf" mode) app=$(ks_conf_get "$conf" app) action=$(ks_conf_get "$conf" action)
run() {
  if [ "$mode" = 1 ]; then
    ks_is_name "$app" && snap run "$app"
  else
    [[ $app == /* ]] && "$app"
  fi
}
while :; do
  run
  case $action in
    1) systemctl poweroff; exit ;;
    2) systemctl reboot; exit ;;
    3) sleep 1 ;;
    *) exit 0 ;;
  esac
done
