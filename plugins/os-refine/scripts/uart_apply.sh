#!/usr/bin/env bash
# Run at boot by kestrum-uart.service: puts every switchable serial port into
# its saved mode (RS232 or RS485).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-board.sh
source "$(dirname "$0")/kestrum-board.sh"

status=0
while read -r port mode; do
  [[ $mode == RS232 || $mode == RS485 ]] || { ks_warn "$port: unknown mode [$mode]"; status=1; continue; }
  ks_uart_apply "$port" "$mode" || { ks_warn "cannot switch $port to $mode"; status=1; }
done < <(ks_uart_ports)
exit "$status"
