#!/usr/bin/env bash
# Sets serial port modes: set_uart_mode.sh "PORT=RS232#PORT=RS485#"
# prints "true" when every port was switched; a bad record changes nothing.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# shellcheck source=plugins/os-refine/scripts/kestrum-board.sh
source "$(dirname "$0")/kestrum-board.sh"

port_modes=${1-}
declare -A want=()
IFS='#' read -r -a records <<<"$port_modes"
for rec in "${records[@]}"; do
  [ -z "$rec" ] && continue
  port=${rec%%=*} mode=${rec#*=}
  if [[ $rec != *=* ]] || ! ks_uart_ports | awk -v p="$port" '$1 == p { f = 1 } END { exit !f }' ||
    [[ $mode != RS232 && $mode != RS485 ]]; then
    ks_warn "refusing serial port record [$rec]"
    echo false
    exit 2
  fi
  want[$port]=$mode
done

result=true
for port in "${!want[@]}"; do
  if ! ks_uart_apply "$port" "${want[$port]}"; then
    ks_warn "cannot switch $port to ${want[$port]}"
    result=false
    continue
  fi
  awk -v p="$port" -v m="${want[$port]}" -F= '$1 == p && !/^[ \t]*#/ { print p "=" m; next } { print }' "$KS_UART_CONF" |
    ks_write_file "$KS_UART_CONF" || result=false
done
# The kernel forgets the modes at restart: the boot unit applies the saved ones.
unit=$(ks_path "/etc/systemd/system/$KS_UART_UNIT")
if ! sed "s|@SCRIPTS@|$(ks_scripts_dir)|" "$(ks_scripts_dir)/$KS_UART_UNIT" | ks_write_file "$unit" ||
  ! systemctl daemon-reload >/dev/null 2>&1 || ! systemctl enable "$KS_UART_UNIT" >/dev/null 2>&1; then
  ks_warn "cannot install the boot unit $KS_UART_UNIT"
  result=false
fi
echo "$result"
