#!/usr/bin/env bash
# Gives one desktop key a binding: predefinedkey_set.sh KEY BINDING GROUP
# BINDING is a list such as ['<Primary><Alt>t'] or [] (blocks the key).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

key=${1-} binding=${2-} group=${3-}
accel="'[^'\\\\]{1,64}'"
if [[ ! $key =~ ^[a-z0-9][a-z0-9-]{0,63}$ ]] || ! ks_is_schema "$group" ||
  [[ ! $binding =~ ^(@as\ )?\[($accel(,\ $accel){0,7})?\]$ ]]; then
  ks_warn "refusing key [$key] binding [$binding] group [$group]"
  exit 2
fi
ks_gsettings set "$group" "$key" "$binding"
