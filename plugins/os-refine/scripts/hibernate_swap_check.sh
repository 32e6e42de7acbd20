#!/usr/bin/env bash
# Prints "true" when the swap file is active, holds the whole memory and the
# boot menu (with grub.d's drop-ins) resumes from it.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

ready() {
  local size words w
  size=$(ks_swapfile_kb) || return 1
  [ "$size" -ge "$(ks_mem_kb)" ] || return 1
  words=$(ks_resume_words) || return 1
  for w in $words; do ks_cmdline_pending "$w" || return 1; done
}
ks_bool ready
