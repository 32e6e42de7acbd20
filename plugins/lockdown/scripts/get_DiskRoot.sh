#!/usr/bin/env bash
# Prints the name of the disk that holds the root file system (sda, nvme0n1, ...).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

dev=$(ks_root_device) || exit 1
case $dev in
  UUID=* | PARTUUID=*)
    link=$(ks_path "/dev/disk/by-${dev%%=*}/${dev#*=}")
    link=${link/by-UUID/by-uuid}
    link=${link/by-PARTUUID/by-partuuid}
    dev=$(readlink -f "$link") || exit 1 ;;
esac
part=${dev##*/}
for disk in "$(ks_path /sys/block)"/*; do
  if [ "${disk##*/}" = "$part" ] || [ -e "$disk/$part" ]; then
    name=${disk##*/}
    printf '%s\n' "${name:0:19}"
    exit 0
  fi
done
ks_warn "no disk holds $dev"
exit 1
