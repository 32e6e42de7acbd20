#!/usr/bin/env bash
# Prints the binding of one desktop key, as gsettings shows it:
#   predefinedkey_get.sh KEY GROUP   (GROUP is the settings schema)
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

key=${1-} group=${2-}
if [[ ! $key =~ ^[a-z0-9][a-z0-9-]{0,63}$ ]] || ! ks_is_schema "$group"; then
  ks_warn "refusing key [$key] group [$group]"
  exit 2
fi
ks_gsettings get "$group" "$key"
