#!/usr/bin/env bash
# Makes the swap file as large as the memory, and points the kernel
# command line and the initramfs at it (resume and resume_offset).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

swap=$(ks_path "$KS_SWAPFILE")
mb=$((($(ks_mem_kb) + 1023) / 1024))
if ks_swapfile_kb >/dev/null; then swapoff "$swap" || exit 1; fi
rm -f "$swap"
if ! { fallocate -l "${mb}M" "$swap" && chmod 600 "$swap" && mkswap "$swap" >/dev/null && swapon "$swap"; }; then
  ks_warn "cannot set up $KS_SWAPFILE"
  exit 1
fi
fstab=$(ks_path /etc/fstab)
if ! awk -v f="$KS_SWAPFILE" '$1 == f && $3 == "swap" { found = 1 } END { exit !found }' "$fstab" 2>/dev/null; then
  printf '%s none swap sw 0 0\n' "$KS_SWAPFILE" >>"$fstab" || exit 1
fi
words=$(ks_resume_words) || { ks_warn "cannot locate the swap file on disk"; exit 1; }
printf 'RESUME=%s\n' "${words#resume=}" | sed 's/ resume_offset=/\nRESUME_OFFSET=/' |
  ks_write_file "$(ks_path /etc/initramfs-tools/conf.d/resume)" || exit 1
ks_grub_cmdline_edit DEL resume= >/dev/null || exit 1
ks_grub_cmdline_edit DEL resume_offset= >/dev/null || exit 1
for w in $words; do ks_grub_cmdline_edit ADD "$w" || exit 1; done
update-initramfs -u >/dev/null 2>&1 || { ks_warn "update-initramfs failed"; exit 1; }
