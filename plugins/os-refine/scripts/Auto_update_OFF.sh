#!/usr/bin/env bash
# Switches automatic updates off (no package list refresh, no unattended upgrade).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_apt_conf_set "$(ks_path /etc/apt/apt.conf.d/20auto-upgrades)" \
  APT::Periodic::Update-Package-Lists=0 APT::Periodic::Unattended-Upgrade=0
