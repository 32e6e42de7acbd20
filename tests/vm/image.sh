#!/usr/bin/env bash
# Builds the virtual device's disk from Debian's packages, once per recipe
# (this script, image/ and the package's device needs), and prints the folder that holds it:
# BUILD_DIR/image-ARCH-KEY/ with disk.img (raw ext4), vmlinuz and initrd.img.
# Usage: tests/vm/image.sh [BUILD_DIR]   (default build/vm; needs root)
#   KESTRUM_VM_ARCH=arm64 builds an arm64 device (its packages' scripts run
#   through qemu-user); the default is amd64.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out_root=${1:-$here/../../build/vm}
device_packages=$here/../../packaging/device-packages.txt
arch=${KESTRUM_VM_ARCH:-amd64}
key=$( (cat "$here/image.sh" "$here"/image/* "$device_packages"; echo "$arch") | sha256sum | cut -c1-16)
out=$out_root/image-$arch-$key
if [ -e "$out/disk.img" ]; then
  echo "$out"
  exit 0
fi

mkdir -p "$out_root"
work=$(mktemp -d "$out_root/.build.XXXXXX")
# Never into a mount a stopped build may have left in the new root.
trap 'rm -rf --one-file-system "$work"' EXIT
packages=$( (grep -v '^#' "$here/image/packages.txt" | sed "s/^linux-image-amd64$/linux-image-$arch/"
  awk '$1 == "depends" { print $2 }' "$device_packages") | paste -sd, -)
[ "$arch" = "$(dpkg --print-architecture)" ] || bash "$here/../../cross/binfmt.sh"
# Manuals, translations and documentation (copyright notices kept) are left
# out: no test reads them, and the disk and its build tree are written to the
# build folder, whose host may be short of room.
# usbguard, which the package only suggests, is installed on first use: its
# packages wait in apt's cache, with the package lists, as on a device that
# has been online (this one has no network).
# The virtual disk and its file system are all the first boot needs: a small
# initrd is built in seconds where the default one takes minutes.
# shellcheck disable=SC2016 # $1 is the hook's own argument, the new root
mmdebstrap --mode=root --variant=minbase --architectures="$arch" --include="$packages" \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
  --dpkgopt='path-exclude=/usr/share/info/*' \
  --customize-hook='chroot "$1" apt-get install --download-only -y -q --no-install-recommends usbguard' \
  --skip=cleanup/apt \
  --essential-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d"
    echo MODULES=list >"$1/etc/initramfs-tools/conf.d/kestrum-vm"
    printf "%s\n" virtio_pci virtio_blk ext4 overlay >"$1/usr/share/initramfs-tools/modules.d/kestrum-vm"' \
  bookworm "$work/root" >&2

root=$work/root
install -m 0755 "$here/image/kestrum-probe" "$root/usr/local/sbin/kestrum-probe"
install -m 0644 "$here/image/kestrum-probe.service" "$root/etc/systemd/system/kestrum-probe.service"
ln -s /etc/systemd/system/kestrum-probe.service "$root/etc/systemd/system/multi-user.target.wants/"
echo kestrum-vm >"$root/etc/hostname"
# As an installed system has them; the plugin clients reach the hub as "localhost".
printf '127.0.0.1\tlocalhost\n127.0.1.1\tkestrum-vm\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# Housekeeping a test boot does not need, which would only lengthen each boot.
chroot "$root" systemctl mask -q e2scrub_reap.service e2scrub_all.timer apt-daily.timer \
  apt-daily-upgrade.timer fstrim.timer man-db.timer dpkg-db-backup.timer >&2
printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n' >"$root/etc/fstab"
# The package's desktop-user scripts need a desktop user.
chroot "$root" useradd --create-home --shell /bin/bash kestrel

mkdir "$work/out"
cp "$(find "$root/boot" -name 'vmlinuz-*' | sort -V | tail -1)" "$work/out/vmlinuz"
cp "$(find "$root/boot" -name 'initrd.img-*' | sort -V | tail -1)" "$work/out/initrd.img"
# Room for the package and what it pulls in; the file is sparse.
mkfs.ext4 -q -L kestrum -d "$root" "$work/out/disk.img" 4G >&2
rm -rf "$out"
mv "$work/out" "$out"
# Images of older recipes are of no more use.
find "$out_root" -mindepth 1 -maxdepth 1 -name "image-$arch-*" ! -name "image-$arch-$key" -exec rm -rf {} +
echo "$out"
