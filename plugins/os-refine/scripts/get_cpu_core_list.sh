#!/usr/bin/env bash
# Prints the processor cores, each followed by a blank:
#   get_cpu_core_list.sh NAME     the core names (cpu0 cpu1 ...)
#   get_cpu_core_list.sh STATUS   "true" (online), "false" (offline) or "NA" (cannot be switched)
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

case ${1-} in NAME | STATUS) ;; *) ks_warn "expected NAME or STATUS"; exit 2 ;; esac
while IFS= read -r core; do
  if [ "$1" = NAME ]; then
    printf '%s ' "${core##*/}"
  else
    case $(cat "$core/online" 2>/dev/null) in
      1) printf 'true ' ;;
      0) printf 'false ' ;;
      *) printf 'NA ' ;;
    esac
  fi
done < <(ks_cpu_cores)
