#!/usr/bin/env bats
# Every shell script in the repository passes shellcheck.

@test "shell scripts are shellcheck-clean" {
  cd "$BATS_TEST_DIRNAME/../.."
  mapfile -t scripts < <(git ls-files --cached --others --exclude-standard '*.sh' '.ci/run')
  [ ${#scripts[@]} -gt 0 ]
  # In batches on every core: one shellcheck over all of them takes half a minute.
  run bash -c 'printf "%s\0" "$@" | xargs -0 -n 20 -P "$(nproc)" shellcheck -x' _ "${scripts[@]}"
  [ "$status" -eq 0 ] || { echo "$output"; false; }
}
