#!/usr/bin/env bash
# Prints why this device would never start Ubuntu's real-time kernel once
# installed (an NVIDIA Jetson's L4T kernel, a boot chain without update-grub),
# or nothing when it would.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

# A Jetson boots NVIDIA's L4T kernel through its own boot chain.
if [ -e "$(ks_path /etc/nv_tegra_release)" ] ||
  { tr '\0' '\n' <"$(ks_path /proc/device-tree/compatible)"; } 2>/dev/null | grep -qi '^nvidia,'; then
  echo "an NVIDIA Jetson does not boot Ubuntu's real-time kernel; use NVIDIA's real-time L4T kernel"
  exit 0
fi
# Only update-grub puts an installed kernel package into the boot menu.
ks_boot_unsupported realtime || true
