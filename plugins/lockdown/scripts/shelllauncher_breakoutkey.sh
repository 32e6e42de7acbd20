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
file=$(ks_setting_file shelllauncher_info.json)
ks_json_file_set "$file" breakoutkey "$key" && ks_lasting "$file"
