#!/usr/bin/env bash
# Prints the mode of each switchable serial port as records PORT=MODE#, as the
# port reports it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-board.sh
source "$(dirname "$0")/kestrum-board.sh"

while read -r port mode; do
  printf '%s=%s#' "$port" "$(ks_uart_mode "$port" "$mode")"
done < <(ks_uart_ports)
echo
