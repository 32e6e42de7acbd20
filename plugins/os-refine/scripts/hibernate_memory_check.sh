#!/usr/bin/env bash
# Prints "SwapSpaceError" when the root file system lacks the room for a swap
# file as large as the memory (plus 1 GB to spare), else "SwapSpaceOK". The
# old swap file's space does not count: the new one is built beside it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

need=$(($(ks_mem_kb) + 1048576))
avail=$(df -Pk "$(ks_path /)" | awk 'NR == 2 { print $4 }')
if [[ $avail =~ ^[0-9]+$ ]] && [ "$avail" -ge "$need" ]; then
  echo SwapSpaceOK
else
  echo SwapSpaceError
fi
