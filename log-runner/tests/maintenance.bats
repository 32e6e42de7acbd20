#!/usr/bin/env bats
# Rotation, compression, history trimming and several runners on one root.

load helper

setup() {
  runner_setup
  DATA=$BATS_TEST_TMPDIR/data
  head -c 300000 /dev/urandom | od -An -tx1 -v >"$DATA" # ~900 KB of text
}

@test "a log is rotated at its limit and compressed with whatever is on PATH; nothing is lost" {
  local -a cases=("zstd|.zst|.tar.zst" "gzip|.gz|.tar.gz" "|| .tar")
  local entry compressor piece_ext archive_ext path archive
  for entry in "${cases[@]}"; do
    IFS='|' read -r compressor piece_ext archive_ext <<<"$entry"
    archive_ext=${archive_ext# }
    rm -rf "$ROOT"
    # shellcheck disable=SC2086 # no compressor means no extra program
    path=$(only_path_with $compressor)
    run env PATH="$path" "$RUNNER" --single --log-root "$ROOT" --tool-name t --file-max-kb 64 \
      -- cat "$DATA"
    assert_success
    archive="$ROOT/t/history/000001-t$archive_ext"
    assert_output "$archive"
    rm -rf "$BATS_TEST_TMPDIR/x"
    unpack_run "$archive" "$BATS_TEST_TMPDIR/x"
    # Pieces: global numbers after the run's own, the run id, a time, the extension.
    run find "$BATS_TEST_TMPDIR/x/R000001/history" -type f -printf '%f\n'
    [ "${#lines[@]}" -ge 10 ] || fail "only ${#lines[@]} pieces with '$compressor'"
    local name
    for name in "${lines[@]}"; do
      [[ $name =~ ^0000[0-9][0-9]-R000001-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}\.log${piece_ext//./\\.}$ ]] ||
        fail "piece name $name with '$compressor'"
    done
    # Each piece stopped within one read of the limit.
    assert_equal "$(run_output "$BATS_TEST_TMPDIR/x/R000001" | cksum)" "$(cksum <"$DATA")"
  done
}

@test "pieces outgrow the limit by at most one read (64 KiB)" {
  run "$RUNNER" --single-start --log-root "$ROOT" --tool-name t
  run "$RUNNER" --single-run --log-root "$ROOT" --tool-name t --file-max-bytes 1000 -- cat "$DATA"
  assert_success
  local piece size
  run find "$ROOT/t/current/R000001/history" -name '*.zst'
  [ "${#lines[@]}" -ge 2 ] || fail "only ${#lines[@]} pieces"
  for piece in "$ROOT"/t/current/R000001/history/*.zst; do
    size=$(zstd -dc -q "$piece" | wc -c)
    [ "$size" -ge 1000 ] && [ "$size" -lt $((1000 + 65536)) ] || fail "$piece holds $size bytes"
  done
  assert_equal "$(run_output "$ROOT/t/current/R000001" | cksum)" "$(cksum <"$DATA")"
}

@test "a fast command is captured to its end while the compressor is still at work" {
  local go=$BATS_TEST_TMPDIR/go ended=$BATS_TEST_TMPDIR/ended zstd path
  zstd=$(command -v zstd)
  path=$(only_path_with)
  # A compressor that waits to be let go (30 s at most, should the test fail).
  printf '#!/bin/sh\ni=0\nwhile [ ! -e "%s" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\nexec "%s" "$@"\n' \
    "$go" "$zstd" >"$path/zstd"
  chmod +x "$path/zstd"
  # More than the pipe holds beside one piece: capture must go on past the
  # first rotation while its piece waits for the compressor.
  cat "$DATA" "$DATA" >"$BATS_TEST_TMPDIR/twice"
  "$RUNNER" --single-start --log-root "$ROOT" --tool-name t >/dev/null
  PATH=$path "$RUNNER" --single-run --log-root "$ROOT" --tool-name t --file-max-kb 64 -- \
    sh -c "cat '$BATS_TEST_TMPDIR/twice'; : >'$ended'" &
  local pid=$!
  wait_for "[ -e '$ended' ]"
  kill -0 "$pid" || fail "the runner ended before its pieces were compressed"
  touch "$go"
  wait "$pid"
  run find "$ROOT/t/current/R000001/history" -type f -not -name '*.log.zst'
  assert_output ""
  assert_equal "$(run_output "$ROOT/t/current/R000001" | cksum)" "$(cksum <"$BATS_TEST_TMPDIR/twice")"
}

@test "a changed settings file takes effect while the command runs" {
  local settings=$BATS_TEST_TMPDIR/settings.json go=$BATS_TEST_TMPDIR/go
  echo '{}' >"$settings"
  "$RUNNER" --single-start --log-root "$ROOT" --tool-name t >/dev/null
  local log=$ROOT/t/current/R000001/current.log
  "$RUNNER" --single-run --log-root "$ROOT" --tool-name t --settings-file "$settings" \
    --settings-reload-sec 1 -- sh -c "head -c 1200000 /dev/zero; while [ ! -e '$go' ]; do sleep 0.05; done; head -c 8192 /dev/zero" &
  local pid=$!
  wait_for "[ \$(file_size '$log') -ge 1200000 ]"
  assert_not_exist "$ROOT/t/current/R000001/history"
  echo '{"file_max_mb": 1}' >"$settings"
  sleep 1.2 # the reload interval has to pass
  touch "$go"
  wait "$pid"
  assert_equal "$(file_size "$log")" 8192
  run find "$ROOT/t/current/R000001/history" -name '000002-R000001-*.log.zst'
  assert_equal "${#lines[@]}" 1
}

@test "an export snapshot holds rotation back until it is gone" {
  local go1=$BATS_TEST_TMPDIR/go1 go2=$BATS_TEST_TMPDIR/go2
  mkdir -p "$ROOT/.export.lock"
  "$RUNNER" --single-start --log-root "$ROOT" --tool-name t >/dev/null
  local log=$ROOT/t/current/R000001/current.log
  "$RUNNER" --single-run --log-root "$ROOT" --tool-name t --file-max-bytes 1000 -- sh -c "
    head -c 5000 /dev/zero; until [ -e '$go1' ]; do sleep 0.05; done
    head -c 100 /dev/zero; until [ -e '$go2' ]; do sleep 0.05; done
    echo after" &
  local pid=$!
  wait_for "[ \$(file_size '$log') -ge 5000 ]"
  touch "$go1"
  wait_for "[ \$(file_size '$log') -ge 5100 ]"
  assert_not_exist "$ROOT/t/current/R000001/history"
  rmdir "$ROOT/.export.lock"
  touch "$go2"
  wait "$pid"
  assert_equal "$(cat "$log")" "after"
  assert_equal "$(zstd -dc -q "$ROOT"/t/current/R000001/history/*.zst | wc -c)" 5100
}

@test "a failed rotation stops the log but the command runs to its end" {
  "$RUNNER" --single-start --log-root "$ROOT" --tool-name t >/dev/null
  # A file where the history folder should be makes every rotation fail.
  touch "$ROOT/t/current/R000001/history"
  run "$RUNNER" --single-run --log-root "$ROOT" --tool-name t --file-max-bytes 1000 -- \
    sh -c "cat '$DATA'; echo done >'$BATS_TEST_TMPDIR/finished'; exit 5"
  assert_failure 5
  assert_file_exist "$BATS_TEST_TMPDIR/finished"
  local size
  size=$(file_size "$ROOT/t/current/R000001/current.log")
  [ "$size" -ge 1000 ] && [ "$size" -lt $((1000 + 65536)) ] || fail "log holds $size bytes"
}

@test "the history is trimmed oldest first by sequence number to its size limit" {
  mkdir -p "$ROOT/old/history"
  # 000007 and 7 are equal numbers; both are older than the runs made below.
  head -c 600000 /dev/urandom >"$ROOT/old/history/000007-old.tar"
  head -c 600000 /dev/urandom >"$ROOT/old/history/7-old.tar"
  echo keep >"$ROOT/old/history/notes.txt"
  echo 20 >"$ROOT/.sequence"
  local i
  for i in 1 2 3; do
    run "$RUNNER" --single --log-root "$ROOT" --tool-name t --root-max-mb 1 -- head -c 400000 /dev/urandom
    assert_success
  done
  # 3 x ~400 KB runs: the two old pieces went first, then run 20.
  assert_not_exist "$ROOT/old/history/000007-old.tar"
  assert_not_exist "$ROOT/old/history/7-old.tar"
  assert_not_exist "$ROOT/t/history/000020-t.tar.zst"
  assert_file_exist "$ROOT/t/history/000021-t.tar.zst"
  assert_file_exist "$ROOT/t/history/000022-t.tar.zst"
  assert_file_exist "$ROOT/old/history/notes.txt"
}

@test "history goes while free space is short, but never the run's own archive" {
  mkdir -p "$ROOT/t/history"
  echo old >"$ROOT/t/history/000001-t.tar"
  echo other >"$ROOT/t/history/README"
  echo 2 >"$ROOT/.sequence"
  # More free space than any disk here has: every older piece is deleted, the
  # archive the runner reports stays, and the runner says the limit is not met.
  run --separate-stderr "$RUNNER" --single --log-root "$ROOT" --tool-name t \
    --keep-free-mb 1000000000 -- echo x
  assert_failure 75
  assert_output "$ROOT/t/history/000002-t.tar.zst"
  assert_file_exist "$ROOT/t/history/000002-t.tar.zst"
  assert_not_exist "$ROOT/t/history/000001-t.tar"
  assert_file_exist "$ROOT/t/history/README"
  [[ $stderr == "log history under $ROOT is over its size or free-space limit"* ]] ||
    fail "stderr: $stderr"

  # A command that failed keeps its own status.
  run "$RUNNER" --single --log-root "$ROOT" --tool-name t --keep-free-mb 1000000000 -- sh -c 'exit 3'
  assert_failure 3
  assert_file_exist "$ROOT/t/history/000003-t.tar.zst"
}

@test "several runners on one root: unique numbers and every byte of every run kept" {
  local i n=6
  for ((i = 0; i < n; i++)); do
    head -c $((30000 + i * 7919)) /dev/urandom | od -An -tx1 -v >"$BATS_TEST_TMPDIR/in$i"
  done
  local -a pids=()
  for ((i = 0; i < n; i++)); do
    if ((i % 3 == 2)); then
      # A sequence run beside the single runs.
      (
        "$RUNNER" --sequence-start --log-root "$ROOT" --tool-name "seq$i" >/dev/null &&
          "$RUNNER" --sequence-step --log-root "$ROOT" --tool-name "seq$i" --step-id s \
            --file-max-kb 16 -- cat "$BATS_TEST_TMPDIR/in$i" &&
          "$RUNNER" --sequence-finish --log-root "$ROOT" --tool-name "seq$i" >/dev/null
      ) &
    else
      "$RUNNER" --single --log-root "$ROOT" --tool-name "tool$((i % 2))" --file-max-kb 16 \
        -- cat "$BATS_TEST_TMPDIR/in$i" >/dev/null &
    fi
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || fail "a runner failed"; done

  run find "$ROOT" -path '*/current/*' -name current.log
  assert_output ""
  # Every sequence number was drawn once: archives and pieces together.
  local numbers
  numbers=$(
    find "$ROOT" -name '*.tar.zst' -printf '%f\n'
    for a in "$ROOT"/*/history/*.tar.zst; do zstd -dc -q "$a" | tar -tf - | grep '/history/.' | sed 's|.*/||'; done
  )
  assert_equal "$(cut -d- -f1 <<<"$numbers" | sort | uniq -d)" ""
  assert_equal "$(wc -l <<<"$numbers")" "$(($(cat "$ROOT/.sequence") - 1))"

  local expected dir
  expected=$(for ((i = 0; i < n; i++)); do cksum <"$BATS_TEST_TMPDIR/in$i"; done | sort)
  local sums run_dir
  sums=$(for a in "$ROOT"/*/history/*.tar.zst; do
    dir=$BATS_TEST_TMPDIR/out/${a##*/}
    unpack_run "$a" "$dir"
    run_dir=$(echo "$dir"/R*)
    if [ -d "$run_dir/s" ]; then run_output "$run_dir" s | cksum; else run_output "$run_dir" | cksum; fi
  done | sort)
  assert_equal "$sums" "$expected"
}

# on_small_disk MB SCRIPT: runs SCRIPT (bash) with $ROOT on a tmpfs of MB
# megabytes, mounted in a private mount namespace; SCRIPT leaves what the test
# checks in $OUT, outside the small disk, which goes when SCRIPT ends.
on_small_disk() {
  [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || skip "needs root and mount namespaces"
  OUT=$BATS_TEST_TMPDIR/out
  mkdir -p "$ROOT" "$OUT"
  export OUT
  unshare -m --propagation private bash -c "mount -t tmpfs -o size=$1m tmpfs '$ROOT' && $2"
}

@test "a full disk: older history goes first and nothing of the run is lost" {
  # 2 MB of history from earlier runs on a 4 MB disk; the run writes 2.5 MB.
  on_small_disk 4 '
    mkdir -p "$ROOT/old/history"
    head -c 2000000 /dev/urandom >"$ROOT/old/history/000001-old.tar"
    echo 2 >"$ROOT/.sequence"
    yes "a line of output that compresses well" | head -c 2500000 >"$OUT/data"
    "$RUNNER" --single --log-root "$ROOT" --tool-name t --keep-free-mb 1 -- cat "$OUT/data" \
      >"$OUT/stdout" 2>"$OUT/stderr"
    echo $? >"$OUT/rc"
    ls "$ROOT/old/history" >"$OUT/old"
    mkdir "$OUT/x" && zstd -dc -q "$(cat "$OUT/stdout")" | tar -C "$OUT/x" -xf - && cksum <"$OUT/x/R000002/current.log" >"$OUT/kept"'
  assert_equal "$(cat "$OUT/rc")" 0
  assert_equal "$(cat "$OUT/old")" ""
  assert_equal "$(cat "$OUT/kept")" "$(cksum <"$OUT/data")"
}

@test "a disk that stays full: the runner says so, ends with 76, and leaves no empty archive" {
  on_small_disk 1 '
    head -c 3000000 /dev/urandom | od -An -tx1 -v | head -c 3000000 >"$OUT/data"
    "$RUNNER" --single --log-root "$ROOT" --tool-name t --keep-free-mb 0 --file-max-kb 256 \
      -- sh -c "cat \"$OUT/data\"; echo finished >\"$OUT/finished\"; exit 4" >"$OUT/stdout" 2>"$OUT/stderr"
    echo $? >"$OUT/rc"
    find "$ROOT" -name "*.zst" -size 0 >"$OUT/empty"'
  assert_equal "$(cat "$OUT/rc")" 76
  # The command ran to its end all the same.
  assert_file_exist "$OUT/finished"
  run cat "$OUT/stderr"
  assert_output --regexp "the end of the output is missing from $ROOT/t/current/R000001/current.log \(No space left on device.*\); the command ended with status 4"
  assert_equal "$(cat "$OUT/empty")" ""
}
