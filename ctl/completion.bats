#!/usr/bin/env bats
# The bash completion of kestrumctl: verbs, then each verb's words and flags.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash

setup() {
  # shellcheck source=kestrumctl.bash-completion
  . "$BATS_TEST_DIRNAME/kestrumctl.bash-completion"
}

# complete_line WORDS...: the candidates for the last word of the command line.
complete_line() {
  COMP_WORDS=(kestrumctl "$@")
  COMP_CWORD=$(($# ))
  COMPREPLY=()
  _kestrumctl
  echo "${COMPREPLY[*]}"
}

@test "completes verbs, plugins, actions and the flags of the verb at hand" {
  local cases=(
    "|s|status set snapshot show"
    "|--json g|get"
    "|snapshot |save apply"
    "|get l|lockdown"
    "|tool stress cpu_stress |run stop state"
    "|tool stress cpu_stress run --w|--wait"
    "|snapshot apply a.json --d|--dry-run"
    "|--root /tmp sn|snapshot"
  )
  local c words expected
  for c in "${cases[@]}"; do
    IFS='|' read -r _ words expected <<<"$c"
    read -ra argv <<<"$words"
    [[ $words == *' ' ]] && argv+=('')
    assert_equal "$(complete_line "${argv[@]}")" "$expected"
  done
}
