#!/usr/bin/env bash
# Prints "true" when the machine restarts by itself after a kernel panic.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

restarts() {
  local panic
  panic=$(cat "$(ks_path /proc/sys/kernel/panic)" 2>/dev/null)
  [[ $panic =~ ^[0-9]+$ ]] && [ "$panic" -gt 0 ]
}
ks_bool restarts
