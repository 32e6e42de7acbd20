#!/usr/bin/env bash
# Withdraws hibernation: no polkit grant, and systemd refuses to hibernate.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_remove_file "$(ks_path "$KS_HIBERNATE_PKLA")"
printf '# Written by Kestrum: hibernation switched off\n[Sleep]\nAllowHibernation=no\nAllowSuspendThenHibernate=no\nAllowHybridSleep=no\n' |
  ks_write_file "$(ks_path "$KS_HIBERNATE_DENY")"
