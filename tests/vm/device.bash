# shellcheck shell=bash
# The virtual device for the bats files of this folder: the image, the package
# of the build under test installed into it once per file, a fresh disk on top
# of that for each test, and booting it with a scenario.

# A file sets VM_ARCH=arm64 before loading this for the arm64 device (the
# package of the cross build KESTRUM_ARM64_BUILD), INSTALL_CHECKS for more of
# the install boot's scenario (sh text run after the install) and
# INSTALL_SECONDS for a longer install boot.
setup_file() {
  local top=$BATS_TEST_DIRNAME/../.. build
  export KESTRUM_VM_ARCH=${VM_ARCH:-amd64}
  # Built once per recipe and kept under build/vm.
  IMAGE=$("$BATS_TEST_DIRNAME/image.sh")
  export IMAGE
  build=${KESTRUM_BUILD:-$top/build/asan}
  [ "$KESTRUM_VM_ARCH" = amd64 ] || build=${KESTRUM_ARM64_BUILD:-$top/build/arm64}
  mkdir -p "$BATS_FILE_TMPDIR/deb"
  KESTRUM_DEB_COMPRESSION=gzip KESTRUM_DEB_LEVEL=1 \
    bash "$top/packaging/build-deb.sh" "$build" "$BATS_FILE_TMPDIR/deb" >/dev/null

  local deb share=$BATS_FILE_TMPDIR/install key kept tmp
  deb=$(echo "$BATS_FILE_TMPDIR"/deb/kestrum_*.deb)
  mkdir -p "$share"
  # Every file that installs the same package the same way gets the same
  # disk: the first one's install boot is kept beside the image, keyed by the
  # package's contents (not its dates), the image it lies on (a rebuilt one
  # under the same name too) and the install scenario, and the others start
  # from it with its console and results.
  key=$( (deb_contents "$deb"
    printf '%s\n' "$KESTRUM_VM_ARCH" "$IMAGE" "${INSTALL_CHECKS:-}" "${INSTALL_SECONDS:-600}"
    stat -c '%i %Y %s' "$IMAGE/disk.img"
    cat "$BATS_TEST_DIRNAME/device.bash" "$BATS_TEST_DIRNAME/boot.sh" "$BATS_TEST_DIRNAME/scenario-lib.sh") |
    sha256sum | cut -c1-16)
  kept=$(dirname "$IMAGE")/installed-$KESTRUM_VM_ARCH-$key
  if [ "$(cat "$kept/install/status-1" 2>/dev/null)" = 0 ]; then
    INSTALLED=$kept/installed.qcow2
    export INSTALLED
    cp "$kept"/install/* "$share/"
    return 0
  fi

  INSTALLED=$BATS_FILE_TMPDIR/installed.qcow2
  export INSTALLED
  qemu-img create -q -f qcow2 -b "$IMAGE/disk.img" -F raw "$INSTALLED"
  cp "$deb" "$share/kestrum.deb"
  scenario_files "$share"
  cat >"$share/scenario.sh" <<'EOF'
set -e
. /mnt/host/lib.sh
systemctl is-system-running --wait >/dev/null || true
# No network here: everything the package needs is on the disk already.
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /mnt/host/kestrum.deb
echo "enabled: $(systemctl is-enabled kestrum.service)"
echo "active: $(systemctl is-active kestrum.service)"
EOF
  printf '%s\n' "${INSTALL_CHECKS:-}" >>"$share/scenario.sh"
  "$BATS_TEST_DIRNAME/boot.sh" "$IMAGE" "$INSTALLED" "$share" "${INSTALL_SECONDS:-600}" || true
  [ "$(cat "$share/status-1" 2>/dev/null)" = 0 ] || return 0
  # Only a good install is kept, and only the newest one of each architecture.
  tmp=$(mktemp -d "$(dirname "$IMAGE")/.installed.XXXXXX")
  mkdir "$tmp/install"
  cp "$INSTALLED" "$tmp/installed.qcow2"
  cp "$share"/*-1.log "$share/status-1" "$tmp/install/"
  rm -rf "$(dirname "$IMAGE")/installed-$KESTRUM_VM_ARCH-"*
  mv -T "$tmp" "$kept"
}

# deb_contents DEB -> what the package holds: its control files and its file
# list with modes and sizes (its md5sums cover the files' bytes), without dates.
deb_contents() {
  dpkg-deb --ctrl-tarfile "$1" | tar -xO
  dpkg-deb -c "$1" | awk '{ $4 = $5 = ""; print }'
}

# scenario_files SHARE -> what every scenario may use.
scenario_files() {
  cp "$BATS_TEST_DIRNAME/scenario-lib.sh" "$1/lib.sh"
}

setup() {
  share=$BATS_TEST_TMPDIR/share
  disk=$BATS_TEST_TMPDIR/disk.qcow2
  mkdir -p "$share"
  scenario_files "$share"
  qemu-img create -q -f qcow2 -b "$INSTALLED" -F qcow2 "$disk"
}

# boot SCENARIO [QEMU ARGS...] : boots the device once running the scenario
# (sh text; it runs as root once the probe starts) and waits for its power-off.
# The limit only stops a hung device: under emulation the longest scenario
# takes some 190 s on a quiet 2-core host, and passed 300 s beside other tests.
boot() {
  printf '%s\n' "$1" >"$share/scenario.sh"
  shift
  "$BATS_TEST_DIRNAME/boot.sh" "$IMAGE" "$disk" "$share" 600 "$@"
}

# result N [SHARE] -> what the scenario printed in boot N; fails when it did not end with 0.
result() {
  local dir=${2:-$share}
  [ -e "$dir/status-$1" ] || fail "boot $1 ran no scenario: $(tail -20 "$dir/console-$1.log")"
  cat "$dir/result-$1.log"
  [ "$(cat "$dir/status-$1")" = 0 ] || fail "scenario of boot $1 ended with $(cat "$dir/status-$1")"
}

