#!/usr/bin/env bash
# Prints half the memory size in MB (the size of the RAM overlay).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

echo $(($(ks_mem_kb) / 2048))
