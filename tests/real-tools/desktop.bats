#!/usr/bin/env bats
# The desktop-user scripts under real sudo (its stock env_reset and
# secure_path), with real gsettings and dconf on a private session bus; the
# system settings through a real "dconf update"; GDM, AccountsService, desktop
# entries and the boot logo's theme read by GLib's key-file parser; the boot
# logo set through the real plymouth-set-default-theme on a scratch tree.

load helper

setup() {
  sim_setup ubuntu-x86_64
  WORK=$(scratch)
  DESKTOP_UID=$(id -u nobody)
}

teardown() {
  # The bus and what it started (dconf's writer) end with the test.
  if [ -n "${BUS_PID:-}" ]; then
    pkill -TERM -P "$BUS_PID" 2>/dev/null
    kill "$BUS_PID" 2>/dev/null
  fi
  rm -rf "${WORK:?}"
}

# session_bus -> a private session bus of the desktop user (nobody here) at
# $ROOT/run/user/UID/bus, the place the scripts look for it, with dconf's
# writer started on demand, writing into that user's home in the sysroot.
session_bus() {
  local home=$WORK/home run=$WORK/sysroot/run/user/$DESKTOP_UID
  # A sysroot the desktop user may read, with a short path for the socket.
  cp -a "$ROOT" "$WORK/sysroot"
  cp -a "$SCRIPTS" "$WORK/scripts"
  ROOT=$WORK/sysroot SCRIPTS=$WORK/scripts
  export KESTRUM_SYSROOT=$ROOT
  rm -rf "$run" && mkdir -p "$run" "$home" "$WORK/services"
  chown nobody "$run" "$home"
  chmod 700 "$run"
  printf '[D-BUS Service]\nName=ca.desrt.dconf\nExec=/usr/libexec/dconf-service\n' >"$WORK/services/ca.desrt.dconf.service"
  cat >"$WORK/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$WORK/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  setpriv --reuid nobody --regid nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$home" \
    XDG_RUNTIME_DIR="$run" dbus-daemon --config-file="$WORK/bus.conf" --nofork </dev/null >"$WORK/bus.log" 2>&1 3>&- &
  BUS_PID=$!
  while [ ! -S "$run/bus" ]; do kill -0 "$BUS_PID" || return 1; sleep 0.05; done
  DESKTOP_HOME=$home
  # Only gnome-extensions is a stand-in: GNOME Shell cannot run here. It asks
  # the bus for real, and reports the extensions that gsettings lists.
  mkdir -p "$WORK/bin"
  cat >"$WORK/bin/gnome-extensions" <<'EOF'
#!/bin/sh
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetId >/dev/null 2>&1 || { echo "Failed to connect to GNOME Shell" >&2; exit 1; }
state=DISABLED
gsettings get org.gnome.shell enabled-extensions | grep -qF "'$2'" && state=ENABLED
printf '%s\n  State: %s\n' "$2" "$state"
EOF
  chmod 755 "$WORK/bin/gnome-extensions"
  # The shell version the extension is checked against: Ubuntu 22.04's.
  printf '#!/bin/sh\necho "GNOME Shell 42.9"\n' >"$WORK/bin/gnome-shell"
  chmod 755 "$WORK/bin/gnome-shell"
  chmod -R a+rX "$WORK/sysroot" "$SCRIPTS"
}

# real_sudo ARGS... -> the real sudo, in a session of its own: with a terminal
# sudo hands the terminal to the command (use_pty), which would stop the tests.
real_sudo() {
  setsid --wait /usr/bin/sudo "$@" </dev/null
}

# as_desktop SCRIPT ARGS... -> "sudo -u $SUDO_USER ./scripts/SCRIPT" with the
# real sudo. Only the simulator's plumbing is passed on, as a sudoers env_keep
# would: the sysroot, HOME as sudo sets it (the user's home, in the sysroot
# here), and PATH with the stand-in first. The bus address is not passed.
as_desktop() {
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_RUNTIME_DIR=/nonexistent \
    real_sudo -u nobody env KESTRUM_SYSROOT="$ROOT" HOME="$DESKTOP_HOME" \
    PATH="$WORK/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" "$SCRIPTS/$1" "${@:2}"
}

@test "real sudo resets the environment the scripts start with" {
  run real_sudo -u nobody env
  refute_line --partial DBUS_SESSION_BUS_ADDRESS
  refute_line --partial KESTRUM_SYSROOT
  assert_line PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  # The simulated sudo leaves the same set behind, the plumbing aside.
  run bash -c 'DBUS_SESSION_BUS_ADDRESS=x sudo -u kestrel env'
  refute_line --partial DBUS_SESSION_BUS_ADDRESS
}

@test "gestures and notifications under real sudo: the scripts find the user's bus, dconf keeps the values" {
  session_bus
  run as_desktop extension_state.sh
  assert_output false
  run as_desktop gestures_OFF.sh
  assert_output false
  # The block is on; the desktop has the extension loaded after its restart.
  run as_desktop extension_state.sh
  assert_output true
  run as_desktop gestures_ON.sh
  assert_output true
  run as_desktop extension_state.sh
  assert_output false
  run as_desktop Notification_OFF.sh
  run as_desktop get_Notification_state.sh
  assert_output false
  run as_desktop Notification_ON.sh
  run as_desktop get_Notification_state.sh
  assert_output true
  # The values are in the user's dconf database, written by the real dconf service.
  [ -s "$DESKTOP_HOME/.config/dconf/user" ]
}

@test "keyboard filter keys under real sudo: blocked and restored in the user's dconf database" {
  session_bus
  wm=org.gnome.desktop.wm.keybindings
  run as_desktop predefinedkey_get.sh close "$wm"
  assert_output "['<Alt>F4']"
  run as_desktop predefinedkey_set.sh close '[]' "$wm"
  assert_success
  refute_output --partial WARNING
  run as_desktop predefinedkey_get.sh close "$wm"
  assert_output '@as []'
  # The block is what the desktop itself reads: the user's database, not a copy.
  run env -i DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HOME="$DESKTOP_HOME" /usr/bin/dconf read /org/gnome/desktop/wm/keybindings/close
  assert_output '@as []'
  run as_desktop predefinedkey_set.sh close "['<Alt>F4']" "$wm"
  assert_success
  run as_desktop predefinedkey_get.sh close "$wm"
  assert_output "['<Alt>F4']"
}

@test "system settings compile with the real dconf update and read back" {
  as_root lockScreen_set.sh 0
  run /usr/bin/dconf update "$ROOT/etc/dconf/db"
  assert_success
  assert_output ''
  printf 'file-db:%s\n' "$ROOT/etc/dconf/db/local" >"$WORK/profile"
  run env DCONF_PROFILE="$WORK/profile" /usr/bin/dconf read /org/gnome/desktop/screensaver/lock-enabled
  assert_output false
  run env DCONF_PROFILE="$WORK/profile" /usr/bin/dconf read /org/gnome/desktop/lockdown/disable-lock-screen
  assert_output true
  run cat "$ROOT/etc/dconf/db/local.d/locks/90-kestrum"
  assert_line /org/gnome/desktop/screensaver/lock-enabled
}

# keyfile FILE GROUP KEY [boolean|string] -> the value as GLib's key-file parser reads it.
keyfile() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
from gi.repository import GLib
path, group, key = sys.argv[1:4]
kind = sys.argv[4] if len(sys.argv) > 4 else "string"
kf = GLib.KeyFile()
kf.load_from_file(path, GLib.KeyFileFlags.NONE)
print(str(kf.get_boolean(group, key)).lower() if kind == "boolean" else kf.get_string(group, key))
PY
}

@test "GDM, AccountsService, session and desktop entries parse as GLib key files" {
  as_root AutoLogon_ON.sh kestrel
  gdm=$ROOT/etc/gdm3/custom.conf
  run keyfile "$gdm" daemon AutomaticLoginEnable boolean
  assert_output true
  run keyfile "$gdm" daemon AutomaticLogin
  assert_output kestrel
  as_root AutoLogon_OFF.sh
  run keyfile "$gdm" daemon AutomaticLoginEnable boolean
  assert_output false
  # The kiosk writes all three of its files.
  as_root shelllauncher_start.sh vlc 3 1
  run keyfile "$ROOT/var/lib/AccountsService/users/kestrel" User XSession
  assert_output kestrum-kiosk
  run keyfile "$ROOT/usr/share/xsessions/kestrum-kiosk.desktop" "Desktop Entry" Exec
  assert_output "$SCRIPTS/kiosk_session.sh"
  run keyfile "$gdm" daemon AutomaticLoginEnable boolean
  assert_output true
  # Desktop entries and the hibernation grant.
  as_root hibernate_ON.sh
  as_user add_hibernate_button.sh
  as_root add_power_button.sh
  run keyfile "$ROOT/home/kestrel/.local/share/applications/kestrum-hibernate.desktop" "Desktop Entry" Exec
  assert_output "systemctl hibernate"
  run keyfile "$ROOT/usr/share/applications/kestrum-power-off.desktop" "Desktop Entry" Exec
  assert_output "gnome-session-quit --power-off"
  run keyfile "$ROOT/etc/polkit-1/localauthority/50-local.d/90-kestrum-hibernate.pkla" "Enable hibernate in logind" ResultActive
  assert_output yes
}

@test "the boot logo becomes the default theme of the real plymouth-set-default-theme" {
  sim_setup jetson-aarch64
  plymouth=$(unpacked plymouth)
  # The real program over the sysroot's plymouth folders, with its plug-ins from
  # the unpacked package and an initramfs rebuild that is only recorded.
  mkdir -p "$WORK/libexec/plymouth" "$WORK/bin" "$ROOT/etc/plymouth"
  printf '#!/bin/sh\necho rebuilt >>"%s/initrd"\n' "$WORK" >"$WORK/libexec/plymouth/plymouth-update-initrd"
  chmod +x "$WORK/libexec/plymouth/plymouth-update-initrd"
  cat >"$WORK/bin/plymouth-set-default-theme" <<EOF
#!/bin/sh
PLYMOUTH_DATADIR='$ROOT/usr/share' PLYMOUTH_CONFDIR='$ROOT/etc/plymouth/' PLYMOUTH_POLICYDIR='$ROOT/usr/share/plymouth/' \\
PLYMOUTH_PLUGIN_PATH='$plymouth/usr/lib/x86_64-linux-gnu/plymouth/' PLYMOUTH_LIBEXECDIR='$WORK/libexec' \\
  exec '$plymouth/usr/sbin/plymouth-set-default-theme' "\$@"
EOF
  chmod +x "$WORK/bin/plymouth-set-default-theme"
  png=$ROOT/home/kestrel/logo.png
  printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR-tiny-picture' >"$png"
  run env PATH="$WORK/bin:$PATH" "$SCRIPTS/bootLogo_set.sh" 1 /home/kestrel/logo.png
  assert_output true
  run env PATH="$WORK/bin:$PATH" plymouth-set-default-theme
  assert_output kestrum-logo
  # The Jetson's initrd is L4T's own: plymouth starts from the root file
  # system there, and nothing rebuilds an initramfs.
  [ ! -e "$WORK/initrd" ]
  theme=$ROOT/usr/share/plymouth/themes/kestrum-logo/kestrum-logo.plymouth
  run keyfile "$theme" "Plymouth Theme" ModuleName
  assert_output script
  run env PATH="$WORK/bin:$PATH" "$SCRIPTS/bootLogo_state.sh"
  assert_output "data:image/png;base64,$(base64 -w0 "$png")"
}
