#!/usr/bin/env bash
# Keeps a "Power Off" entry among the applications of every desktop user.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

entry=$(ks_path /usr/share/applications/kestrum-power-off.desktop)
[ -e "$entry" ] && exit 0
printf '[Desktop Entry]\nType=Application\nName=Power Off\nComment=Shut the machine down\nIcon=system-shutdown\nExec=gnome-session-quit --power-off\nCategories=System;\n' |
  ks_write_file "$entry"
