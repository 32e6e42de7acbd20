#!/usr/bin/env bash
# Makes the swap file as large as the memory, and points the kernel
# command line and the initramfs at it (resume and resume_offset).
# The new swap file is built beside the old one and takes its place only once
# it is ready; a failure puts back every file changed and withdraws hibernation.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

if why=$(ks_hibernate_unsupported); then
  ks_warn "$why"
  exit 1
fi
swap=$(ks_path "$KS_SWAPFILE")
new=$swap.kestrum-new
fstab=$(ks_path /etc/fstab)
grub=$(ks_path /etc/default/grub)
resume=$(ks_path /etc/initramfs-tools/conf.d/resume)
was_on=0
ks_swapfile_kb >/dev/null && was_on=1
fail() {
  ks_warn "$*"
  if [ -e "$new" ]; then rm -f -- "$new"; fi
  # The old swap file, when it is still there, serves again as before.
  if [ "$was_on" = 1 ] && ! ks_swapfile_kb >/dev/null && [ -e "$swap" ]; then swapon "$swap" 2>/dev/null; fi
  if ks_restore_kept; then
    if ! { update-grub >/dev/null 2>&1 && update-initramfs -u >/dev/null 2>&1; }; then
      ks_warn "the boot files are restored but the boot menu or initramfs could not be rebuilt"
    fi
  else
    ks_warn "some boot files could not be restored"
  fi
  "$(dirname "$0")/hibernate_OFF.sh"
  exit 1
}
ks_keep "$fstab" "$resume" "$grub" || fail "cannot keep a copy of the boot files"
mb=$((($(ks_mem_kb) + 1023) / 1024))
rm -f -- "$new"
if ! { fallocate -l "${mb}M" "$new" && chmod 600 "$new" && mkswap "$new" >/dev/null; }; then
  fail "cannot build the new swap file beside $KS_SWAPFILE (is there room for both?)"
fi
if [ "$was_on" = 1 ]; then swapoff "$swap" || fail "cannot switch $KS_SWAPFILE off"; fi
# The journal learns what the new file replaces (it keeps no swap's content).
ks_journal_keep_derived "$swap" || fail "cannot replace $KS_SWAPFILE"
mv -f -T -- "$new" "$swap" || fail "cannot put the new swap file in place of $KS_SWAPFILE"
swapon "$swap" || fail "cannot switch the new $KS_SWAPFILE on"
was_on=0
if ! awk -v f="$KS_SWAPFILE" '$1 == f && $3 == "swap" { found = 1 } END { exit !found }' "$fstab" 2>/dev/null; then
  table=$(ks_read_file "$fstab") || fail "cannot read $fstab"
  { [ -z "$table" ] || printf '%s\n' "$table"; printf '%s none swap sw 0 0\n' "$KS_SWAPFILE"; } |
    ks_write_file "$fstab" || fail "cannot write $fstab"
fi
words=$(ks_resume_words) || fail "cannot locate the swap file on disk"
offset=${words##*resume_offset=} words_uuid=${words%% *}
if ! { ks_conf_set "$resume" RESUME "${words_uuid#resume=}" && ks_conf_set "$resume" RESUME_OFFSET "$offset"; }; then
  fail "cannot write the initramfs resume setting"
fi
ks_grub_cmdline_edit DEL resume= >/dev/null || fail "cannot update the boot menu"
ks_grub_cmdline_edit DEL resume_offset= >/dev/null || fail "cannot update the boot menu"
for w in $words; do ks_grub_cmdline_edit ADD "$w" || fail "cannot update the boot menu"; done
update-initramfs -u -k all >/dev/null 2>&1 || fail "update-initramfs failed"
