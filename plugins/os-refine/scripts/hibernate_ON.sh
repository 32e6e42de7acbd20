#!/usr/bin/env bash
# Offers hibernation in the desktop (polkit) and lets systemd hibernate.
# Safe to run twice.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

if why=$(ks_hibernate_unsupported); then
  ks_warn "$why"
  exit 1
fi
cat <<'PKLA' | ks_write_file "$(ks_path "$KS_HIBERNATE_PKLA")" || exit 1
# Written by Kestrum: hibernation for local desktop users
[Enable hibernate in upower]
Identity=unix-user:*
Action=org.freedesktop.upower.hibernate
ResultActive=yes

[Enable hibernate in logind]
Identity=unix-user:*
Action=org.freedesktop.login1.hibernate;org.freedesktop.login1.handle-hibernate-key;org.freedesktop.login1;org.freedesktop.login1.hibernate-multiple-sessions;org.freedesktop.login1.hibernate-ignore-inhibit
ResultActive=yes
PKLA
ks_remove_file "$(ks_path "$KS_HIBERNATE_DENY")"
