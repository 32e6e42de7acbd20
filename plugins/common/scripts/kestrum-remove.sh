#!/usr/bin/env bash
# What the package's removal undoes on the device, run by its maintainer scripts:
#   kestrum-remove.sh remove   (before the files go) ends the kiosk shell, which
#     starts a session out of the removed tree, with the automatic logon into it,
#     removes the gesture-blocking extension copied into the users' homes, and
#     keeps what purge needs in the state folder
#   kestrum-remove.sh purge    (from that copy) undoes every change the change
#     journal still holds in effect, newest first, when the journal is there
# Each step says what it restored on standard output. DPKG_ROOT, when set, is
# the root the package is removed from.
set -u
export KESTRUM_SYSROOT=${DPKG_ROOT:-${KESTRUM_SYSROOT:-}}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$here/kestrum-common.sh"

keep=$(ks_state_dir)/removal
rc=0
case ${1-} in
  remove)
    if [ -x "$here/shelllauncher_stop.sh" ] && { [ -e "$(ks_kiosk_before)" ] || [ -e "$(ks_path "/usr/share/xsessions/$KS_KIOSK_SESSION.desktop")" ]; }; then
      if "$here/shelllauncher_stop.sh" --no-restart; then
        echo "kestrum: the kiosk shell ended: the session and automatic logon in effect before it are back"
      else
        echo "kestrum: the kiosk shell could not be ended" >&2; rc=1
      fi
    fi
    while IFS=: read -r user _ uid _ _ home _; do
      [ "$uid" -ge 1000 ] 2>/dev/null || continue
      ext=$(ks_path "$home/.local/share/gnome-shell/extensions/$KS_GESTURE_EXT")
      if [ -d "$ext" ] && rm -rf -- "$ext"; then
        echo "kestrum: the gesture-blocking extension of $user is removed: touch gestures work again"
      fi
    done <"$(ks_path /etc/passwd)"
    mkdir -p "$keep" && cp -f "$0" "$here/kestrum-common.sh" "$keep/" || rc=1
    if [ -e "$here/kestrum-journal.sh" ]; then cp -f "$here/kestrum-journal.sh" "$keep/" || rc=1; fi
    ;;
  purge)
    # The change journal provides ks_journal_undo_all when it is installed.
    if declare -F ks_journal_undo_all >/dev/null; then
      ks_journal_undo_all || { echo "kestrum: some recorded changes could not be undone" >&2; rc=1; }
    fi
    ;;
  *) ks_warn "usage: kestrum-remove.sh remove|purge"; exit 2 ;;
esac
exit $rc
