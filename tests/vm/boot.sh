#!/usr/bin/env bash
# Boots the virtual device once from DISK with the host folder SHARE shared in
# (the probe runs SHARE/scenario.sh) and waits until it powers off; QEMU is
# ended after SECONDS whatever happens. The serial console goes to
# SHARE/console-N.log, N counting the boots of that folder.
# Usage: tests/vm/boot.sh IMAGE_DIR DISK SHARE SECONDS [QEMU ARGS...]
#   KESTRUM_VM_ACCEL=kvm uses KVM where it works (default: tcg).
#   KESTRUM_VM_ARCH=arm64 boots an arm64 image on an emulated Arm machine.
#   KESTRUM_VM_INITRD=FILE boots with another initrd than the image's (one the
#   device rebuilt for itself, as its boot loader would load).
set -euo pipefail

image=${1:?usage: boot.sh IMAGE_DIR DISK SHARE SECONDS [QEMU ARGS...]}
disk=$2 share=$3 limit=$4
shift 4
n=1
while [ -e "$share/console-$n.log" ]; do n=$((n + 1)); done

if [ "${KESTRUM_VM_ARCH:-amd64}" = arm64 ]; then
  # A named core: "max" turns on pointer authentication, slow to emulate.
  machine=(qemu-system-aarch64 -machine "virt,accel=${KESTRUM_VM_ACCEL:-tcg}" -cpu cortex-a72)
  console=ttyAMA0
else
  machine=(qemu-system-x86_64 -machine "q35,accel=${KESTRUM_VM_ACCEL:-tcg}" -cpu max)
  console=ttyS0
fi

status=0
timeout --kill-after=5 "$limit" "${machine[@]}" -smp 2 -m 1536 \
  -display none -monitor none -no-reboot -nic none \
  -serial "file:$share/console-$n.log" \
  -kernel "$image/vmlinuz" -initrd "${KESTRUM_VM_INITRD:-$image/initrd.img}" \
  -append "root=/dev/vda rw console=$console panic=-1" \
  -drive "file=$disk,if=virtio,format=qcow2" \
  -virtfs "local,path=$share,mount_tag=host,security_model=none,id=host" \
  "$@" || status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "boot.sh: the virtual device did not power off within $limit s (console: $share/console-$n.log)" >&2
fi
exit "$status"
