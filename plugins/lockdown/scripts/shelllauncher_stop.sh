#!/usr/bin/env bash
# Ends the kiosk shell: the desktop session and automatic logon in effect
# before it come back, the kiosk session goes, and the machine restarts in a
# minute into the ordinary desktop (not with --no-restart, as the package's
# removal runs it). Nothing to do (and success) without a kiosk.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

before=$(ks_kiosk_before)
conf=$(ks_path "$KS_KIOSK_CONF")
session=$(ks_path "/usr/share/xsessions/$KS_KIOSK_SESSION.desktop")
[ -e "$before" ] || [ -e "$conf" ] || [ -e "$session" ] || exit 0

# put FILE SECTION KEY JSON-VALUE -> the key as recorded: set, or removed (null).
put() {
  if [ "$4" = null ]; then ks_ini_set "$1" "$2" "$3"; else ks_ini_set "$1" "$2" "$3" "$(jq -r . <<<"$4")"; fi
}
if [ -e "$before" ]; then
  record=$(jq -ce 'select(type == "object" and (.account | type) == "string")' "$before") ||
    { ks_warn "$before is not a record of the settings before the kiosk; nothing changed"; exit 1; }
  account=$(jq -r .account <<<"$record")
  [[ $account == /var/lib/AccountsService/users/* && $account != *..* ]] ||
    { ks_warn "$before names no account file; nothing changed"; exit 1; }
  account=$(ks_path "$account")
  for key in Session XSession; do
    put "$account" User "$key" "$(jq -c ".$key" <<<"$record")" || exit 1
  done
  if ks_has_gdm; then
    for key in AutomaticLoginEnable AutomaticLogin; do
      put "$(ks_gdm_conf)" daemon "$key" "$(jq -c ".$key" <<<"$record")" || exit 1
    done
  fi
else
  # A kiosk without a record (set up by an older version): every account that
  # starts the kiosk session gets the default session back; automatic logon stays.
  for account in "$(ks_path /var/lib/AccountsService/users)"/*; do
    [ -f "$account" ] || continue
    for key in Session XSession; do
      if [ "$(ks_ini_get "$account" User "$key")" = "$KS_KIOSK_SESSION" ]; then
        ks_ini_set "$account" User "$key" || exit 1
      fi
    done
  done
fi
ks_remove_file "$session" && ks_remove_file "$conf" && ks_remove_file "$before" || exit 1
[ "${1-}" = --no-restart ] || ks_schedule_reboot "kiosk shell ended"
