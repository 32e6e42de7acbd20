#!/usr/bin/env bash
# Removes the real-time kernel packages and reports progress like rt_install.sh;
# the standard kernel starts at the next boot.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

ks_rt_lock || { ks_warn "an installation is already running"; exit 1; }
mapfile -t pkgs < <(dpkg-query --admindir="$(ks_path /var/lib/dpkg)" -W -f='${Package} ${Status}\n' 'linux-*realtime*' 2>/dev/null |
  awk '$NF == "installed" { print $1 }')
if [ ${#pkgs[@]} -eq 0 ]; then
  ks_rt_progress 1 1
  exit 0
fi
# Never leave the machine without a kernel to boot.
others=$(dpkg-query --admindir="$(ks_path /var/lib/dpkg)" -W -f='${Package} ${Status}\n' 'linux-image-[0-9]*' 2>/dev/null |
  awk '$NF == "installed" && $1 !~ /realtime/ { print $1 }')
if [ -z "$others" ]; then
  ks_warn "no other kernel image is installed; install a standard kernel (linux-image-generic) first"
  exit 1
fi
# The running kernel is among them; removing it is intended, so do not stop to ask.
echo 'linux-base linux-base/removing-running-kernel boolean false' | debconf-set-selections
ks_rt_apt "Removing" "${#pkgs[@]}" apt-get purge -y -q -o "$KS_APT_LOCK_WAIT" "${pkgs[@]}"
