#!/usr/bin/env bash
# Puts a desktop setting back as the change journal kept it (run by undo as
# the user it belongs to):
#   journal_restore_key.sh gsettings SCHEMA KEY [VALUE]   no VALUE: it was unset
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

[ "${1-}" = gsettings ] || { ks_warn "unknown kind of key [${1-}]"; exit 2; }
ks_is_schema "${2-}" || { ks_warn "not a settings schema [${2-}]"; exit 2; }
[[ ${3-} =~ ^[a-z][a-z0-9-]{0,63}$ ]] || { ks_warn "not a settings key [${3-}]"; exit 2; }
ks_session_bus
if [ $# -ge 4 ]; then
  gsettings set "$2" "$3" "$4"
else
  gsettings reset "$2" "$3"
fi
