#!/usr/bin/env bash
# Stores the predefined key list given on standard input (a JSON object of
# keys, each with its "group") as the state file /var/lib/kestrum/predefinedkey_list.json.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# An empty or null list (the library could not read the file) would lose the keys.
list=$(head -c 1048576)
if [ -z "$list" ] || ! jq -e 'type == "object" and length > 0 and
    all(.[]; type == "object" and (.group | type) == "string")' <<<"$list" >/dev/null 2>&1; then
  ks_warn "standard input is not a key list"
  exit 2
fi
file=$(ks_state_file predefinedkey_list.json)
printf '%s\n' "$list" | ks_write_file "$file" && ks_lasting "$file"
