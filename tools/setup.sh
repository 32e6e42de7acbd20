#!/usr/bin/env bash
# Installs what building, running and testing Kestrum needs, and nothing that is
# already there. Safe to run any number of times; `make run` and `make test` call it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

# System packages, grouped by who needs them. Add a new dependency to its group.
packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # C++ libraries
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libwebsocketpp-dev libboost-dev libboost-system-dev
  libyaml-cpp-dev libspdlog-dev libfmt-dev zlib1g-dev libsystemd-dev libcli11-dev
  # the change journal: SQLite, and SHA-256 for its content-addressed before-images
  libsqlite3-dev libssl-dev sqlite3
  # console window
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin xvfb xauth imagemagick xdg-utils xdotool
  # console UI: a small CJK font (5 MB), so Chinese, Japanese and Korean texts get glyphs
  fonts-wqy-microhei
  # script tests
  bats bats-assert bats-support bats-file shellcheck jq python3
  # the device simulator: the real gsettings and dconf over GNOME's schemas
  libglib2.0-bin dconf-cli gsettings-desktop-schemas gnome-shell-common
  gnome-settings-daemon-common mutter-common
  # the real-tools tests: real sudo, a private session bus with dconf, GLib key
  # files, usbguard's rule parser library, the kiosk's window manager and key binding
  sudo dbus-daemon dconf-service dconf-gsettings-backend python3-gi libusbguard1
  matchbox-window-manager python3-xlib util-linux systemd
  # tools the feature scripts and the log runner drive
  stress-ng rt-tests zstd gzip tar procps curl
  # browser tests
  chromium
  # the virtual device: a Debian system from Debian's packages, booted in QEMU
  mmdebstrap qemu-system-x86 qemu-utils e2fsprogs
  # the package test: lintian, and xmllint for the polkit action
  lintian libxml2-utils
  # the arm64 build: Debian's cross compilers (the arm64 libraries come in a
  # sysroot, cross/sysroot.sh), and qemu-user to run its programs in the tests
  gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu dpkg-dev file
  qemu-user-static
  # the emulated arm64 device of make test-device (arch-test: mmdebstrap's
  # check that arm64 programs run here, for the image's package scripts)
  qemu-system-arm arch-test
  # fleets: the Ansible collection's tests, and a Prometheus server with promtool
  # scraping the hub's metrics
  ansible-core prometheus
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# Node.js comes with most machines of this kind; fall back to Debian's when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Programs the real-tools tests run that would act on this machine if
# installed (usbguard's daemon, plymouth's boot hooks): unpacked, never
# installed, into build/real-tools/NAME_VERSION/.
cache=$here/build/real-tools
for p in usbguard plymouth; do
  version=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    as_root apt-get update -q
    version=$(apt-cache policy "$p" | sed -n 's/^ *Candidate: //p')
  fi
  dir=$cache/${p}_${version//:/_}
  [ -e "$dir/.unpacked" ] && continue
  echo "setup: unpacking $p $version into $dir"
  rm -rf "$dir" && mkdir -p "$dir/deb"
  # Quietly first; when that fails, again as root, with its errors shown.
  (
    cd "$dir/deb" || exit 1
    if ! apt-get download "$p=$version" >/dev/null 2>&1; then as_root apt-get download "$p=$version"; fi
  )
  dpkg-deb -x "$dir"/deb/*.deb "$dir" && rm -rf "$dir/deb" && touch "$dir/.unpacked"
done

# Front-end packages, exactly as locked. Reinstall only when the lock file changed.
ui="$here/console/frontend"
if [ -f "$ui/package-lock.json" ]; then
  stamp="$ui/node_modules/.kestrum-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$ui/package-lock.json" "$stamp"; then
    echo "setup: npm ci in console/frontend"
    (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$ui/package-lock.json" "$stamp"
  fi
fi
echo "setup: ready"
