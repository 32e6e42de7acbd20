#!/usr/bin/env bash
# Switches the RAM overlay write filter off for the next boot, restarting the
# machine when that changes what it runs with.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

was=$(ks_conf_get "$(ks_overlayroot_conf)" overlayroot 2>/dev/null)
if [[ $was != tmpfs* ]] && ! ks_root_is_overlay; then
  exit 0
fi
ks_overlayroot_write "" || exit 1
file=$(ks_setting_file overlayroot_memSize.cfg)
printf 'NoSet\n' | ks_write_file "$file" && ks_lasting "$file"
ks_schedule_reboot "write filter off"
