#!/usr/bin/env bash
# Switches automatic updates off (no package list refresh, no unattended upgrade,
# snap refreshes held).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# Snaps refresh on their own schedule (Ubuntu): held too, where snapd is
# (status 127: no snap program on this device).
snap refresh --hold >/dev/null 2>&1
rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 127 ] || { ks_warn "cannot hold the refreshes of snaps"; exit 1; }

ks_apt_conf_set "$(ks_path /etc/apt/apt.conf.d/20auto-upgrades)" \
  APT::Periodic::Update-Package-Lists=0 APT::Periodic::Unattended-Upgrade=0
