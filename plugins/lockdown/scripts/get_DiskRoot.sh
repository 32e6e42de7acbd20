#!/usr/bin/env bash
# Prints the name of the disk that holds the root file system (sda, nvme0n1, ...),
# also through LVM or LUKS (/dev/mapper/NAME).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

dev=$(ks_root_device) || exit 1
case $dev in
  UUID=* | PARTUUID=*)
    link=$(ks_path "/dev/disk/by-${dev%%=*}/${dev#*=}")
    link=${link/by-UUID/by-uuid}
    link=${link/by-PARTUUID/by-partuuid}
    dev=$(readlink -f "$link") || exit 1
    dev=/dev/${dev##*/} ;;
esac
if ! disk=$(ks_disk_of "$dev"); then
  ks_warn "no disk holds $dev"
  exit 1
fi
printf '%s\n' "${disk:0:19}"
