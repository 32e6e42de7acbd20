#!/usr/bin/env bash
# Prints the NVIDIA power modes, each followed by a blank:
#   get_power_mode_list.sh ID|NAME
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

case ${1-} in
  ID) field=1 ;;
  NAME) field=2 ;;
  *) ks_warn "expected ID or NAME"; exit 2 ;;
esac
ks_nv_modes | awk -v f="$field" '{ printf "%s ", $f }'
