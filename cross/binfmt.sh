#!/usr/bin/env bash
# Makes this machine run aarch64 programs through qemu-user (Debian's
# qemu-user-static and its binfmt entry), as the arm64 tests and the arm64
# virtual device's image build need. Needs root the first time.
set -euo pipefail
# The host's own tools: a caller may have the simulated device's stubs first
# on its PATH (the arm64 tests do), and their mount refuses this use.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
misc=/proc/sys/fs/binfmt_misc
[ -e "$misc/qemu-aarch64" ] && exit 0
[ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
# Another test may register it meanwhile: the kernel refuses a second entry.
sed -n '/^:qemu-aarch64:/p' /usr/lib/binfmt.d/qemu-aarch64.conf >"$misc/register" 2>/dev/null ||
  [ -e "$misc/qemu-aarch64" ]
