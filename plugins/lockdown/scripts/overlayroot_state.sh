#!/usr/bin/env bash
# Prints "true" when the RAM overlay write filter is active (the root file
# system is the overlay, from /proc/mounts) or pending (set for the next boot,
# on a boot chain where it can work); prints why it cannot work otherwise.
#   overlayroot_state.sh --detail   prints active, pending, off or the reason.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

configured() { [[ $(ks_conf_get "$(ks_overlayroot_conf)" overlayroot 2>/dev/null) == tmpfs* ]]; }
if ks_root_is_overlay; then
  state=active
elif why=$(ks_boot_unsupported writefilter); then
  state=$why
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
    off) echo false ;;
    *) printf '%s\n' "$state" ;;
  esac
fi
