#!/usr/bin/env bash
# Prints the id of the current NVIDIA power mode.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

nvpmodel -q 2>/dev/null | awk '/^[0-9]+$/ { id = $1 } END { if (id != "") print id }'
