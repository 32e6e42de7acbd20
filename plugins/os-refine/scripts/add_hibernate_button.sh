#!/usr/bin/env bash
# Keeps a "Hibernate" entry in the desktop user's applications while
# hibernation is offered; prints "reboot" when the running kernel was started
# without the resume settings that hibernation needs.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

apps=${HOME:-$(ks_user_home "$(id -un)")}/.local/share/applications
entry=$apps/kestrum-hibernate.desktop
if ! ks_hibernate_allowed; then
  ks_remove_file "$entry"
  exit 0
fi
if [ ! -e "$entry" ]; then
  printf '[Desktop Entry]\nType=Application\nName=Hibernate\nComment=Save the session to disk and power off\nIcon=system-suspend-hibernate\nExec=systemctl hibernate\nCategories=System;\n' |
    ks_write_file "$entry"
fi
# The resume target the boot menu passes, and the one the running kernel got.
wanted=$(ks_grub_setting GRUB_CMDLINE_LINUX_DEFAULT 2>/dev/null | tr ' ' '\n' | grep -m1 '^resume=')
if [ -n "$wanted" ] && [ "$(ks_cmdline_state "$wanted")" = pending ]; then
  echo reboot
fi
