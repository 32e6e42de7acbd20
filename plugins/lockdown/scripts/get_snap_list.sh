#!/usr/bin/env bash
# Prints the installed snap applications that can serve as kiosk shell,
# separated by commas (bases, runtimes and themes left out).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

snap list 2>/dev/null | awk '
  NR == 1 { next }
  $6 ~ /(^|,)(base|snapd|core)(,|$)/ { next }
  $1 ~ /^(bare|core[0-9]*|snapd|gtk-common-themes|gnome-[0-9].*|kde-frameworks-.*|mesa-.*|gtk2-common-themes)$/ { next }
  { out = out (out == "" ? "" : ",") $1 }
  END { print substr(out, 1, 999) }'
