#!/usr/bin/env bash
# CPU stress: stress-ng on N CPUs for a duration (0 = until stopped).
# Actions: run {"cpu_count","duration"}, stop, state.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../stress-tool.sh
. "$(dirname "$0")/../stress-tool.sh"

stress_command() {
  local count duration
  count=$(tb_param_uint "$1" cpu_count 1 4096) ||
    { echo "cpu_count must be a whole number from 1 to 4096" >&2; return 1; }
  duration=$(tb_param_uint "$1" duration 0 2592000) ||
    { echo "duration must be a whole number of seconds from 0 to 2592000" >&2; return 1; }
  printf '%s\n' --cpu "$count" --timeout "${duration}s" --metrics-brief
}

stress_main cpu_stress "${1-}" "${2-}"
