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
