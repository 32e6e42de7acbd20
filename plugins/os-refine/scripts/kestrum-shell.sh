# shellcheck shell=bash
# The desktop's GNOME Shell and the versions our gesture extension declares:
# the shell loads an extension only when its metadata lists the shell's
# version ("3.36" for 3.36.x, the major number from 40 on), else it stays
# "out of date" for ever.

# shellcheck disable=SC2034 # for the scripts that source this file
KS_SHELL_UNAVAILABLE="not available on this desktop"

# ks_shell_version -> the GNOME Shell version as extensions name it (3.36, 42),
# fails without GNOME Shell.
ks_shell_version() {
  local v
  v=$(gnome-shell --version 2>/dev/null) || return 1
  v=${v##* }
  [[ $v =~ ^([0-9]+)\.([0-9]+) ]] || return 1
  if [ "${BASH_REMATCH[1]}" -lt 40 ]; then
    echo "${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"
  else
    echo "${BASH_REMATCH[1]}"
  fi
}

# ks_shell_supports METADATA -> success when the running shell loads the
# extension of METADATA (its metadata.json).
ks_shell_supports() {
  local v
  v=$(ks_shell_version) || return 1
  jq -e --arg v "$v" '."shell-version" | index($v) != null' "$1" >/dev/null 2>&1
}
