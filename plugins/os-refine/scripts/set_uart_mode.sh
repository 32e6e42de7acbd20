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

# rs485 DEVICE 1|0 -> switches the RS-485 mode of a real serial device (TIOCSRS485).
rs485() {
  python3 - "$1" "$2" <<'PY'
import fcntl, os, struct, sys
TIOCGRS485, TIOCSRS485 = 0x542E, 0x542F
ENABLED, RTS_ON_SEND, RTS_AFTER_SEND = 1, 2, 4
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
conf = bytearray(fcntl.ioctl(fd, TIOCGRS485, bytes(32)))
flags = struct.unpack_from("I", conf)[0]
flags = (flags | ENABLED | RTS_ON_SEND) & ~RTS_AFTER_SEND if sys.argv[2] == "1" else flags & ~ENABLED
struct.pack_into("I", conf, 0, flags)
fcntl.ioctl(fd, TIOCSRS485, bytes(conf))
PY
}

result=true
for port in "${!want[@]}"; do
  dev=$(ks_path "/dev/$port")
  on=0
  [ "${want[$port]}" = RS485 ] && on=1
  # Only a character device takes the setting; the simulator's nodes are plain files.
  if [ -c "$dev" ] && ! rs485 "$dev" "$on"; then
    ks_warn "cannot switch $port to ${want[$port]}"
    result=false
    continue
  fi
  awk -v p="$port" -v m="${want[$port]}" -F= '$1 == p && !/^[ \t]*#/ { print p "=" m; next } { print }' "$KS_UART_CONF" |
    ks_write_file "$KS_UART_CONF" || result=false
done
echo "$result"
