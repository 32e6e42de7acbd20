#!/usr/bin/env bash
# Records the shell launcher's breakout key:
#   shelllauncher_breakoutkey.sh MODE KEY|Disable   (MODE 1 list, 0 file)
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

mode=${1-} key=${2-}
if [[ $mode != [01] ]] || ! ks_is_breakout_key "$key"; then
  ks_warn "refusing mode [$mode] key [$key]"
  exit 2
fi
ks_json_file_set "$(ks_scripts_dir)/shelllauncher_info.json" breakoutkey "$key"
