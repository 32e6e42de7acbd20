#!/usr/bin/env bash
# Switches automatic updates on: unattended-upgrades installed, the daily
# package list refresh and upgrade enabled.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_pkg_ensure unattended-upgrades || { ks_warn "cannot install unattended-upgrades"; exit 1; }
ks_apt_conf_set "$(ks_path /etc/apt/apt.conf.d/20auto-upgrades)" \
  APT::Periodic::Update-Package-Lists=1 APT::Periodic::Unattended-Upgrade=1 || exit 1
systemctl enable --now apt-daily.timer apt-daily-upgrade.timer >/dev/null 2>&1 || ks_warn "apt timers not enabled"
systemctl enable --now unattended-upgrades.service >/dev/null 2>&1 || true
# Snaps refresh again on their own schedule (a hold set when updates went off).
snap refresh --unhold >/dev/null 2>&1
rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 127 ] || { ks_warn "cannot release the refreshes of snaps"; exit 1; }
