#!/usr/bin/env bash
# Switches automatic updates off (no package list refresh, no unattended upgrade).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

printf 'APT::Periodic::Update-Package-Lists "0";\nAPT::Periodic::Unattended-Upgrade "0";\n' |
  ks_write_file "$(ks_path /etc/apt/apt.conf.d/20auto-upgrades)"
