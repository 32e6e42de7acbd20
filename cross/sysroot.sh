#!/usr/bin/env bash
# Unpacks an arm64 Debian system with the development packages of
# sysroot-packages.txt into BUILD_DIR/sysroot-arm64-KEY/, once per package
# list, and prints that folder. Nothing in it is run: the packages are only
# extracted, so no emulator is needed. SYSROOT/.dpkg is a dpkg database of the
# unpacked packages, their files listed by their path on this machine, so that
# dpkg-shlibdeps --admindir finds which arm64 package provides a library.
# Usage: cross/sysroot.sh [BUILD_DIR]   (default build; needs root or unshare)
#   KESTRUM_MIRROR: the Debian mirror (default http://deb.debian.org/debian)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${1:-$here/../build}"
out_root=$(cd "${1:-$here/../build}" && pwd)
mirror=${KESTRUM_MIRROR:-http://deb.debian.org/debian}
key=$(cat "$here/sysroot.sh" "$here/sysroot-packages.txt" | sha256sum | cut -c1-16)
out=$out_root/sysroot-arm64-$key
if [ -e "$out/.complete" ]; then
  echo "$out"
  exit 0
fi

work=$(mktemp -d "$out_root/.sysroot.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
packages=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/sysroot-packages.txt" | paste -sd, -)
mode=root
[ "$(id -u)" -eq 0 ] || mode=unshare
mmdebstrap --mode=$mode --variant=extract --architectures=arm64 --include="$packages" \
  --skip=cleanup/apt --skip=cleanup/tmp bookworm "$work/root" "$mirror" >&2
root=$work/root
db=$root/.dpkg
mkdir -p "$db/info" "$db/updates" "$db/triggers"
echo arm64 >"$db/arch"
echo 1 >"$db/info/format"
: >"$db/status"
for deb in "$root"/var/cache/apt/archives/*.deb; do
  rm -rf "$work/control"
  dpkg-deb -e "$deb" "$work/control"
  control=$work/control/control
  field() { sed -n "s/^$1: //p" "$control"; }
  name=$(field Package)
  # dpkg names the files of a Multi-Arch: same package after its architecture too.
  [ "$(field Multi-Arch)" = same ] && name=$name:$(field Architecture)
  { cat "$control"; printf 'Status: install ok installed\n\n'; } >>"$db/status"
  # Only the packages of shared libraries matter to dpkg-shlibdeps.
  [ -e "$work/control/shlibs" ] || [ -e "$work/control/symbols" ] || continue
  for f in shlibs symbols; do
    if [ -e "$work/control/$f" ]; then cp "$work/control/$f" "$db/info/$name.$f"; fi
  done
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -E -e 's|^\./?|/|' -e 's|(.)/$|\1|' -e "s|^|$out|" \
    >"$db/info/$name.list"
done
rm -rf "$root/var/cache/apt" "$root/var/lib/apt/lists"

# Absolute links point into this machine once the tree is a sysroot: make
# them relative to the tree (the .so development links mostly).
while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  [[ $target == /* ]] || continue
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
done < <(find "$root" -type l -print0)
# Bookworm's libraries live in /usr/lib, with /lib the merged link to it.
for d in bin sbin lib; do
  if [ ! -e "$root/$d" ] && [ -d "$root/usr/$d" ]; then ln -s "usr/$d" "$root/$d"; fi
done

touch "$root/.complete"
rm -rf "$out"
mv "$root" "$out"
# Sysroots of older package lists are of no more use.
find "$out_root" -mindepth 1 -maxdepth 1 -name 'sysroot-arm64-*' ! -name "sysroot-arm64-$key" -exec rm -rf {} +
echo "$out"
