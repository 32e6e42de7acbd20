#!/usr/bin/env bash
# Switches the RAM overlay write filter on for the next boot and restarts the
# machine: overlayroot_enable.sh SIZE_MB. The overlay is a tmpfs, which takes
# at most half the memory; SIZE_MB is recorded for the console.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

size=${1-}
if ! ks_is_uint "$size" || [ "$((10#$size))" -lt 1 ] || [ "$((10#$size))" -gt $(($(ks_mem_kb) / 1024)) ]; then
  ks_warn "overlay size [$size] MB is out of range"
  exit 2
fi
# overlayroot lives in the initramfs: without one that update-initramfs
# builds, nothing would be filtered after the restart.
if why=$(ks_boot_unsupported writefilter); then
  ks_warn "$why"
  exit 1
fi
ks_pkg_ensure overlayroot || { ks_warn "cannot install overlayroot"; exit 1; }
ks_overlayroot_write "tmpfs:swap=1,recurse=0" || exit 1
file=$(ks_setting_file overlayroot_memSize.cfg)
printf '%s\n' "$((10#$size))" | ks_write_file "$file" && ks_lasting "$file" || exit 1
ks_initramfs_update || { ks_warn "update-initramfs failed"; exit 1; }
ks_schedule_reboot "write filter on"
