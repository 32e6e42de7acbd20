#!/usr/bin/env bash
# Prints each network interface with its IPv4 address as "NAME: ADDRESS" lines
# (the loopback left out); the agent reads at most 255 characters.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

out=''
while read -r _ name _ addr _; do
  [ "$name" = lo ] && continue
  line="$name: ${addr%/*}"
  [ $((${#out} + ${#line} + 1)) -le 255 ] || break
  out+="$line"$'\n'
done < <(ip -o -4 addr show 2>/dev/null)
printf '%s' "$out"
