#!/usr/bin/env bash
# Records the keyboard filter's breakout key: breakoutkey_set.sh KEY|Disable
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

key=${1-}
if ! ks_is_breakout_key "$key"; then
  ks_warn "not a breakout key [$key]"
  exit 2
fi
file=$(ks_setting_file breakoutkey.json)
ks_json_file_set "$file" breakoutkey "$key" && ks_lasting "$file"
