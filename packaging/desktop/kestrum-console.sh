#!/usr/bin/env bash
# Opens the Kestrum console for the desktop user (the desktop entry runs this).
# The suite runs as root: its scripts change the system and the hub's token is
# root's own file. So the desktop user's call goes through pkexec, where polkit
# asks for an administrator's password (action org.kestrum.console), and the
# root call starts the session launcher with the desktop user in SUDO_USER, as
# the agent's desktop-session scripts expect.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
self=$root/bin/kestrum-console

# tell TEXT: a message the desktop user sees, in a dialog when there is one.
tell() {
  echo "kestrum-console: $1" >&2
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if command -v zenity >/dev/null 2>&1; then
      zenity --error --title=Kestrum --no-wrap --text="$1" 2>/dev/null && return 0
    fi
    command -v notify-send >/dev/null 2>&1 && notify-send -i kestrum Kestrum "$1" 2>/dev/null
  fi
  return 0
}

if [ "$(id -u)" -ne 0 ]; then
  if ! command -v pkexec >/dev/null 2>&1; then
    tell "Opening the console needs pkexec (package pkexec or policykit-1), which is not installed."
    exit 1
  fi
  pkexec "$self" "$@"
  status=$?
  # pkexec: 126 when the password dialog was dismissed, 127 when not authorized.
  case $status in
    126) tell "The console was not opened: an administrator's password is needed." ;;
    127) tell "The console was not opened: $(id -un) may not change this device's configuration. Ask an administrator." ;;
  esac
  exit "$status"
fi

# As root: pkexec names the user who asked; sudo has set SUDO_USER already.
if [ -n "${PKEXEC_UID:-}" ]; then
  SUDO_USER=$(id -nu "$PKEXEC_UID") || { tell "Unknown user id $PKEXEC_UID."; exit 1; }
fi
if [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
  tell "Open the console from the desktop user's session (the desktop entry Kestrum), not as root."
  exit 1
fi
export SUDO_USER
exec "$root/kestrumlauncher"
