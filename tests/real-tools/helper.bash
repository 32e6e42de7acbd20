# shellcheck shell=bash
# Shared set-up of the real-tools tests: the feature scripts run on the
# simulator, and what they write is handed to the real programs from Debian's
# packages (installed by tools/setup.sh, or unpacked by it under
# build/real-tools/ where installing would act on this machine). Everything
# happens in scratch folders; each file checks that this machine's own
# configuration is the same after its tests as before.

bats_require_minimum_version 1.5.0
load ../../sim/testing

REAL_TOOLS=$KESTRUM_TOP/build/real-tools

# unpacked NAME -> the folder a package was unpacked into by tools/setup.sh.
unpacked() {
  local dir
  for dir in "$REAL_TOOLS/$1"_*/; do
    [ -e "$dir/.unpacked" ] && { printf '%s\n' "${dir%/}"; return 0; }
  done
  echo "$1 is not unpacked under $REAL_TOOLS: run tools/setup.sh" >&2
  return 1
}

# host_digest -> a fingerprint of the configuration of this machine that the
# programs run here could touch: the folders of usbguard, dconf, GDM, plymouth,
# systemd and sudo, the settings schemas, the users' runtime folders and
# root's own desktop settings.
host_digest() {
  local d
  for d in /etc/usbguard /etc/dconf /etc/gdm3 /etc/plymouth /etc/systemd /etc/sudoers /etc/sudoers.d \
    /etc/polkit-1 /usr/share/plymouth /usr/share/glib-2.0/schemas /usr/share/xsessions /var/lib/AccountsService \
    /run/user /root/.config/dconf /root/.config/glib-2.0 /boot /swapfile /etc/fstab /etc/default; do
    [ -e "$d" ] || { echo "absent $d"; continue; }
    find "$d" -xdev \( -type f -o -type l -o -type d \) -printf '%p %y %m %s %T@ %l\n' 2>/dev/null | sort
  done
  # The cgroup tree stands in for the service manager's state.
  find /sys/fs/cgroup -maxdepth 3 -type d -name 'kestrum-test-*' 2>/dev/null | sort
}

# Every file of this tier compares the fingerprint before and after its tests.
setup_file() {
  host_digest >"$BATS_FILE_TMPDIR/host-before"
}

teardown_file() {
  host_digest >"$BATS_FILE_TMPDIR/host-after"
  if ! cmp -s "$BATS_FILE_TMPDIR/host-before" "$BATS_FILE_TMPDIR/host-after"; then
    echo "this machine's configuration changed during $BATS_TEST_FILENAME:" >&2
    diff "$BATS_FILE_TMPDIR/host-before" "$BATS_FILE_TMPDIR/host-after" | head -20 >&2
    return 1
  fi
}

# scratch -> a fresh folder that every user may traverse (other users run
# programs in it), with a short path (socket addresses are short).
scratch() {
  local dir
  dir=$(mktemp -d /tmp/ksrt.XXXXXX)
  chmod 755 "$dir"
  printf '%s\n' "$dir"
}
