#!/usr/bin/env bash
# Memory stress: stress-ng writing and verifying a memory size, for a number
# of passes (0 = until stopped). Actions: run {"size","loops"}, stop, state.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../stress-tool.sh
. "$(dirname "$0")/../stress-tool.sh"

stress_command() {
  local size loops
  size=$(tb_param_text "$1" size) || size=
  # stress-ng's own size forms: bytes with an optional unit, or a share of memory.
  [[ $size =~ ^[1-9][0-9]{0,8}[KkMmGg]?$ || $size =~ ^([1-9][0-9]?|100)%$ ]] ||
    { echo "size must be a size such as 500M, 2G or 50%" >&2; return 1; }
  loops=$(tb_param_uint "$1" loops 0 1000000) ||
    { echo "loops must be a whole number from 0 to 1000000" >&2; return 1; }
  printf '%s\n' --vm 1 --vm-bytes "$size" --verify --metrics-brief
  if [ "$loops" -gt 0 ]; then
    printf '%s\n' --vm-ops "$loops" --timeout 0
  else
    printf '%s\n' --timeout 0
  fi
}

stress_main memory_stress "${1-}" "${2-}"
