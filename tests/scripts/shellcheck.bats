#!/usr/bin/env bats
# Every shell script in the repository passes shellcheck.

@test "shell scripts are shellcheck-clean" {
  cd "$BATS_TEST_DIRNAME/../.."
  mapfile -t scripts < <(git ls-files --cached --others --exclude-standard '*.sh' '.ci/run')
  [ ${#scripts[@]} -gt 0 ]
  run shellcheck -x "${scripts[@]}"
  [ "$status" -eq 0 ] || { echo "$output"; false; }
}
