#!/usr/bin/env bash
# Makes the swap file as large as the memory, and points the kernel
# command line and the initramfs at it (resume and resume_offset).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

if why=$(ks_hibernate_unsupported); then
  ks_warn "$why"
  exit 1
fi
swap=$(ks_path "$KS_SWAPFILE")
# Any failure from here on withdraws hibernation, so the state never reads
# true for a machine that cannot resume, and drops a swap file it made.
made=0
fail() {
  ks_warn "$*"
  if [ "$made" = 1 ]; then
    swapoff "$swap" 2>/dev/null
    ks_remove_file "$swap"
  fi
  "$(dirname "$0")/hibernate_OFF.sh"
  exit 1
}
mb=$((($(ks_mem_kb) + 1023) / 1024))
if ks_swapfile_kb >/dev/null; then swapoff "$swap" || fail "cannot switch $KS_SWAPFILE off"; fi
ks_remove_file "$swap" || fail "cannot replace $KS_SWAPFILE"
# The new swap file is made in place (fallocate): the journal learns first
# that it was not there.
ks_journal_keep_derived "$swap" || fail "cannot replace $KS_SWAPFILE"
made=1
if ! { fallocate -l "${mb}M" "$swap" && chmod 600 "$swap" && mkswap "$swap" >/dev/null && swapon "$swap"; }; then
  fail "cannot set up $KS_SWAPFILE"
fi
fstab=$(ks_path /etc/fstab)
if ! awk -v f="$KS_SWAPFILE" '$1 == f && $3 == "swap" { found = 1 } END { exit !found }' "$fstab" 2>/dev/null; then
  { cat "$fstab" 2>/dev/null; printf '%s none swap sw 0 0\n' "$KS_SWAPFILE"; } |
    ks_write_file "$fstab" || fail "cannot write $fstab"
fi
made=0
words=$(ks_resume_words) || fail "cannot locate the swap file on disk"
printf 'RESUME=%s\n' "${words#resume=}" | sed 's/ resume_offset=/\nRESUME_OFFSET=/' |
  ks_write_file "$(ks_path /etc/initramfs-tools/conf.d/resume)" || fail "cannot write the initramfs resume setting"
ks_grub_cmdline_edit DEL resume= >/dev/null || fail "cannot update the boot menu"
ks_grub_cmdline_edit DEL resume_offset= >/dev/null || fail "cannot update the boot menu"
for w in $words; do ks_grub_cmdline_edit ADD "$w" || fail "cannot update the boot menu"; done
update-initramfs -u >/dev/null 2>&1 || fail "update-initramfs failed"
