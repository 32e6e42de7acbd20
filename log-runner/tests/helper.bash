# shellcheck shell=bash
# Shared setup of the log runner's bats files: the runner under test (staged
# tree first, else the build tree) and a fresh log root per test.

bats_require_minimum_version 1.5.0

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load /usr/lib/bats/bats-file/load.bash

runner_setup() {
  RUNNER=
  local candidate
  for candidate in "${KESTRUM_STAGE:-}/bin/kestrum_log_runner" \
    "${KESTRUM_BUILD:-}/log-runner/kestrum_log_runner" \
    "$BATS_TEST_DIRNAME/../../build/asan/log-runner/kestrum_log_runner"; do
    if [ -x "$candidate" ]; then RUNNER=$candidate && break; fi
  done
  [ -n "$RUNNER" ] || fail "kestrum_log_runner is not built"
  ROOT=$BATS_TEST_TMPDIR/logs
  export RUNNER ROOT
}

# wait_for CONDITION... : polls a shell condition for up to 20 seconds.
wait_for() {
  local i
  for ((i = 0; i < 400; i++)); do
    if eval "$*"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for: $*"
}

# file_size PATH -> bytes (0 when missing).
file_size() {
  stat -c %s "$1" 2>/dev/null || echo 0
}

# only_path_with TOOL... : a PATH folder holding just these programs (and the
# basics the tests' commands use), to hide zstd or gzip from the runner.
only_path_with() {
  local dir=$BATS_TEST_TMPDIR/bin-$RANDOM tool
  mkdir -p "$dir"
  for tool in sh cat head tar sleep "$@"; do
    ln -s "$(command -v "$tool")" "$dir/$tool"
  done
  printf '%s' "$dir"
}

# unpack_run ARCHIVE DEST : extracts a run archive of any of the three forms.
unpack_run() {
  mkdir -p "$2"
  case $1 in
    *.tar.zst) zstd -dc -q "$1" | tar -C "$2" -xf - ;;
    *) tar -C "$2" -xf "$1" ;;
  esac
}

# run_output RUN_FOLDER [STEP] : the whole output of a run as the child wrote
# it: rotated pieces in sequence order, then the current log.
run_output() {
  local dir=$1${2:+/$2} piece
  if [ -d "$dir/history" ]; then
    while IFS= read -r piece; do
      case $piece in
        *.zst) zstd -dc -q "$dir/history/$piece" ;;
        *.gz) gzip -dc "$dir/history/$piece" ;;
        *) cat "$dir/history/$piece" ;;
      esac
    done < <(find "$dir/history" -type f -printf '%f\n' | sort -n)
  fi
  cat "$dir/current.log"
}
