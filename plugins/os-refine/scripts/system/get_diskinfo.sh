#!/usr/bin/env bash
# Prints each disk with its size in GB as "NAME#SIZE" lines (no loop, RAM or
# optical devices); the agent reads at most 255 characters.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

out=''
for d in "$(ks_path /sys/block)"/*; do
  name=${d##*/}
  case $name in loop* | ram* | zram* | sr* | dm-* | md* | nbd*) continue ;; esac
  # Read by the shell: the console's first menu waits for this script.
  sectors=''
  read -r sectors 2>/dev/null <"$d/size"
  [[ $sectors =~ ^[1-9][0-9]*$ ]] || continue
  line="$name#$(((sectors * 512 + 500000000) / 1000000000))"
  [ $((${#out} + ${#line} + 1)) -le 255 ] || break
  out+="$line"$'\n'
done
printf '%s' "$out"
