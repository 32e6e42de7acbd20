#!/usr/bin/env bash
# Builds the Debian package of one CMake build: its whole install tree in
# /usr/local/kestrum, plus the service unit, the agent's sudoers rule, the
# polkit action, the desktop entry and its icon.
# Usage: packaging/build-deb.sh BUILD_DIR OUT_DIR   (prints the .deb's path)
#   KESTRUM_DEB_COMPRESSION, KESTRUM_DEB_LEVEL: dpkg-deb's compressor and level
#   (xz 6; the tests take gzip 1, much faster on the big sanitizer build).
# The architecture is the build's own (amd64, arm64, ...), the library
# dependencies come from dpkg-shlibdeps, the others from device-packages.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: build-deb.sh BUILD_DIR OUT_DIR}" && pwd)
mkdir -p "${2:?usage: build-deb.sh BUILD_DIR OUT_DIR}"
out=$(cd "$2" && pwd)
prefix=usr/local/kestrum

cache_value() { sed -nE "s/^$1:[A-Z]+=(.*)$/\1/p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$version" ] || { echo "build-deb.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
if [ "$(sed -nE '1s/^kestrum \(([^)]*)\).*/\1/p' "$here/debian/changelog")" != "$version" ]; then
  echo "build-deb.sh: packaging/debian/changelog does not begin with version $version" >&2
  exit 1
fi
# A cross build's processor is its toolchain's, which the cache does not keep.
processor=$(cache_value CMAKE_SYSTEM_PROCESSOR)
[ -n "$processor" ] || processor=$(sed -nE 's/^set\(CMAKE_SYSTEM_PROCESSOR "(.*)"\)$/\1/p' "$build"/CMakeFiles/*/CMakeSystem.cmake | head -1)
case $processor in
  x86_64 | amd64) arch=amd64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) arch=$(dpkg --print-architecture) ;;
esac
# A cross build strips with its own binutils and takes its libraries'
# packages from its sysroot's dpkg database (cross/sysroot.sh).
strip="strip"
shlibdeps=(dpkg-shlibdeps)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  sysroot=$(cache_value KESTRUM_SYSROOT)
  [ -d "$sysroot/.dpkg" ] || { echo "build-deb.sh: the $arch build names no sysroot with a dpkg database" >&2; exit 1; }
  strip=$(cache_value CMAKE_STRIP)
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  shlibdeps=(env DEB_HOST_ARCH="$arch" dpkg-shlibdeps --admindir="$sysroot/.dpkg"
    -l"$sysroot/lib/$multiarch" -l"$sysroot/usr/lib/$multiarch")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Where dpkg-shlibdeps expects a package's files.
pkg=$work/debian/kestrum

# The install tree, fresh from the build (never a tree a suite has run in).
cmake --install "$build" --prefix "$pkg/$prefix" >/dev/null
install -D -m 755 "$here/desktop/kestrum-console.sh" "$pkg/$prefix/bin/kestrum-console"
install -D -m 644 "$here/systemd/kestrum.service" "$pkg/lib/systemd/system/kestrum.service"
install -D -m 440 "$here/sudoers/kestrum" "$pkg/etc/sudoers.d/kestrum"
install -D -m 644 "$here/polkit/org.kestrum.console.policy" "$pkg/usr/share/polkit-1/actions/org.kestrum.console.policy"
install -D -m 644 "$here/desktop/kestrum.desktop" "$pkg/usr/share/applications/kestrum.desktop"
install -D -m 644 "$here/desktop/kestrum.svg" "$pkg/usr/share/icons/hicolor/scalable/apps/kestrum.svg"
install -D -m 644 "$here/debian/copyright" "$pkg/usr/share/doc/kestrum/copyright"
gzip -9n <"$here/debian/changelog" >"$pkg/usr/share/doc/kestrum/changelog.gz"
install -D -m 644 "$here/debian/lintian-overrides" "$pkg/usr/share/lintian/overrides/kestrum"
# The command-line client on the PATH, its completion where bash looks.
if [ -e "$pkg/$prefix/bin/kestrumctl" ]; then
  mkdir -p "$pkg/usr/bin" "$pkg/usr/share/bash-completion/completions"
  # Relative, as Debian links within the top-level folder /usr.
  ln -s ../local/kestrum/bin/kestrumctl "$pkg/usr/bin/kestrumctl"
  ln -s ../../../local/kestrum/share/bash-completion/completions/kestrumctl \
    "$pkg/usr/share/bash-completion/completions/kestrumctl"
fi

# Owned by root (dpkg-deb --root-owner-group); nothing writable but by root.
find "$pkg" -type d -exec chmod 755 {} +
chmod -R go-w "$pkg"
chmod 440 "$pkg/etc/sudoers.d/kestrum"

mkdir -p "$pkg/DEBIAN"
install -m 755 "$here/debian/preinst" "$here/debian/postinst" "$here/debian/prerm" "$here/debian/postrm" "$pkg/DEBIAN/"
# Conffiles: the suite's settings, which an operator's edits keep over upgrades.
(cd "$pkg" && find etc "$prefix/config" "$prefix/plugins/osrefinement/config" -type f | sort | sed 's|^|/|') \
  >"$pkg/DEBIAN/conffiles"

# Libraries of every program and shared object, as dpkg-shlibdeps sees them.
elves=()
while IFS= read -r -d '' f; do
  LC_ALL=C IFS= read -r -n 4 magic <"$f" || true
  [ "$magic" = $'\x7fELF' ] && elves+=("$f")
done < <(find "$pkg/$prefix" -type f -print0)
# Stripped as Debian ships programs; the dynamic symbols (the agent's exports
# that the feature libraries use) stay.
for f in "${elves[@]}"; do
  case $f in
    *.so | *.so.*) "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$f" ;;
    *) "$strip" --remove-section=.comment --remove-section=.note "$f" ;;
  esac
done
printf 'Source: kestrum\n\nPackage: kestrum\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && "${shlibdeps[@]}" -O --warnings=0 "${elves[@]/#/-e}" | sed -nE 's/^shlibs:Depends=//p')

# list KIND -> the packages of that kind in device-packages.txt, comma-separated
# (a|b alternatives as "a | b").
list() { sed -nE "s/^$1[[:space:]]+([^[:space:]#]+).*/\1/p" "$here/device-packages.txt" | sort -u | paste -sd, | sed -e 's/,/, /g' -e 's/|/ | /g'; }
depends="$shlibs, $(list depends)"
sed -e "s#@VERSION@#$version#" -e "s#@ARCH@#$arch#" -e "s#@DEPENDS@#$depends#" \
  -e "s#@RECOMMENDS@#$(list recommends)#" -e "s#@SUGGESTS@#$(list suggests)#" -e "s#@SIZE@#$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)#" \
  "$here/debian/control.in" >"$pkg/DEBIAN/control"
(cd "$pkg" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"

deb=$out/kestrum_${version}_$arch.deb
dpkg-deb --root-owner-group -Z"${KESTRUM_DEB_COMPRESSION:-xz}" -z"${KESTRUM_DEB_LEVEL:-6}" --build "$pkg" "$deb" >/dev/null
echo "$deb"
