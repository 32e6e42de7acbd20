# shellcheck shell=bash
# Board settings of embedded machines, shared by the display and serial-port
# scripts. The board's image lists what it offers in /etc/kestrum:
#   display.conf  NAME=device tree file in /boot, one display setup per line
#   uart.conf     PORT=RS232|RS485, the serial ports whose mode can be switched

KS_DISPLAY_CONF=$(ks_path /etc/kestrum/display.conf)
KS_UART_CONF=$(ks_path /etc/kestrum/uart.conf)

# ks_board_entries FILE -> "name value" for each name=value line (comments skipped).
ks_board_entries() {
  [ -r "$1" ] || return 0
  awk -F= '/^[ \t]*#/ || NF < 2 { next } { sub(/^[ \t]+/, "", $1); print $1, substr($0, index($0, "=") + 1) }' "$1"
}

# ks_display_setups -> "name dtb" for each display setup whose device tree exists.
ks_display_setups() {
  local name dtb
  while read -r name dtb; do
    [[ $name =~ ^[A-Za-z0-9][A-Za-z0-9_+.-]*$ && $dtb =~ ^[A-Za-z0-9][A-Za-z0-9_+.-]*\.dtb$ ]] || continue
    [ -e "$(ks_path "/boot/$dtb")" ] && printf '%s %s\n' "$name" "$dtb"
  done < <(ks_board_entries "$KS_DISPLAY_CONF")
}

# ks_uart_ports -> "port mode" for each switchable port whose device node exists.
ks_uart_ports() {
  local port mode
  while read -r port mode; do
    [[ $port =~ ^tty[A-Za-z0-9]{1,16}$ ]] || continue
    [ -e "$(ks_path "/dev/$port")" ] && printf '%s %s\n' "$port" "$mode"
  done < <(ks_board_entries "$KS_UART_CONF")
}

# Serial port modes are kept in uart.conf and applied to the ports at every
# boot by this unit (the kernel forgets them on restart).
# shellcheck disable=SC2034 # read by the scripts that source this file
KS_UART_UNIT=kestrum-uart.service

# ks_rs485 DEVICE [1|0] -> switches the RS-485 mode of a serial device
# (TIOCSRS485); without a mode, prints the mode it is in (RS485 or RS232).
ks_rs485() {
  python3 - "$@" <<'PY'
import fcntl, os, struct, sys
TIOCGRS485, TIOCSRS485 = 0x542E, 0x542F
ENABLED, RTS_ON_SEND, RTS_AFTER_SEND = 1, 2, 4
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
conf = bytearray(fcntl.ioctl(fd, TIOCGRS485, bytes(32)))
flags = struct.unpack_from("I", conf)[0]
if len(sys.argv) < 3:
    print("RS485" if flags & ENABLED else "RS232")
    sys.exit(0)
flags = (flags | ENABLED | RTS_ON_SEND) & ~RTS_AFTER_SEND if sys.argv[2] == "1" else flags & ~ENABLED
struct.pack_into("I", conf, 0, flags)
fcntl.ioctl(fd, TIOCSRS485, bytes(conf))
PY
}

# ks_uart_apply PORT MODE -> puts a port into MODE. Only a character device
# takes the setting; the simulator's nodes are plain files.
ks_uart_apply() {
  local dev on=0
  dev=$(ks_path "/dev/$1")
  [ "$2" = RS485 ] && on=1
  [ -c "$dev" ] || return 0
  ks_rs485 "$dev" "$on"
}

# ks_uart_mode PORT SAVED -> the mode the port is in: read from the device when
# it is one, else the saved mode.
ks_uart_mode() {
  local dev
  dev=$(ks_path "/dev/$1")
  if [ -c "$dev" ]; then
    ks_rs485 "$dev" 2>/dev/null || echo "$2"
  else
    echo "$2"
  fi
}
