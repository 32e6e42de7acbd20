#!/usr/bin/env bash
# Prints "true" when unattended-upgrades installs updates automatically.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

periodic() { # KEY -> the value set for APT::Periodic::KEY
  awk -v key="APT::Periodic::$1" '$1 == key { v = $2; gsub(/[";]/, "", v) } END { print v }' \
    "$(ks_path /etc/apt/apt.conf.d/20auto-upgrades)" 2>/dev/null
}
automatic() { [ "$(periodic Unattended-Upgrade)" = 1 ] && ks_pkg_installed unattended-upgrades; }
ks_bool automatic
