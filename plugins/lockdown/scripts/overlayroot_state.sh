#!/usr/bin/env bash
# Prints "true" when the RAM overlay write filter is set for the root disk on
# a boot chain where it can work (the console's switch: what the next boot
# runs with), "false" when not, or why it cannot work on this device.
#   overlayroot_state.sh --detail   prints active (the root file system is the
#   overlay, from /proc/mounts, and stays so), pending (set, active after the
#   restart), ending (active until the restart), off, or the reason.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

configured() { [[ $(ks_conf_get "$(ks_overlayroot_conf)" overlayroot 2>/dev/null) == tmpfs* ]]; }
if why=$(ks_boot_unsupported writefilter); then
  state=$why
elif ks_root_is_overlay; then
  configured && state=active || state=ending
elif configured; then
  state=pending
else
  state=off
fi
if [ "${1-}" = --detail ]; then
  printf '%s\n' "$state"
else
  case $state in
    active | pending) echo true ;;
    ending | off) echo false ;;
    *) printf '%s\n' "$state" ;;
  esac
fi
