#!/usr/bin/env bats
# Log settings and log export gateways.

load helper

setup() {
  gateway_setup
  USB=$BATS_TEST_TMPDIR/usb
  RO=$BATS_TEST_TMPDIR/readonly
  mkdir -p "$USB" "$RO"
  # A simulated lsblk: the root disk, an unmounted and a read-only stick, and
  # one writable USB partition mounted on a test folder.
  stub lsblk "cat <<'JSON'
{\"blockdevices\":[
 {\"name\":\"vda\",\"label\":null,\"rm\":false,\"hotplug\":false,\"tran\":null,\"mountpoint\":\"/\",\"ro\":false},
 {\"name\":\"sdb\",\"label\":null,\"rm\":true,\"hotplug\":true,\"tran\":\"usb\",\"mountpoint\":null,\"ro\":false,
  \"children\":[{\"name\":\"sdb1\",\"label\":\"STICK\",\"rm\":true,\"hotplug\":true,\"tran\":null,\"mountpoint\":\"$USB\",\"ro\":false},
                {\"name\":\"sdb2\",\"label\":\"SPARE\",\"rm\":true,\"hotplug\":true,\"tran\":null,\"mountpoint\":null,\"ro\":false}]},
 {\"name\":\"sdc\",\"label\":\"LOCKED\",\"rm\":\"1\",\"hotplug\":\"1\",\"tran\":\"usb\",\"mountpoint\":\"$RO\",\"ro\":\"1\"}]}
JSON"
  # One finished run to export.
  "$SCRIPTS/../../../bin/kestrum_log_runner" --single --log-root "$LOGS" --tool-name cpu_stress \
    -- echo "run output" >/dev/null
  ARCHIVE=$LOGS/cpu_stress/history/000001-cpu_stress.tar.zst
}

@test "log settings read as defaults and save whole numbers into the runners settings file" {
  gw generic/log_settings state
  assert_equal "$(jq -c '[.status, .file_max_mb, .total_max_mb, .keep_free_mb]' <<<"$output")" '[200,10,1024,500]'
  gw generic/log_settings run '{"file_max_mb":5,"total_max_mb":"200","keep_free_mb":1}'
  assert_equal "$(field status)" 200
  assert_equal "$(field result)" passed
  gw generic/log_settings state
  assert_equal "$(jq -c '[.file_max_mb, .total_max_mb, .keep_free_mb]' <<<"$output")" '[5,200,1]'
  assert_equal "$(jq -c . "$KESTRUM_TOOLBENCH_VAR/log_settings.json")" \
    '{"file_max_mb":5,"total_max_mb":200,"keep_free_mb":1}'
}

@test "log settings report what each tool's logs take: bytes, rotated pieces and run archives" {
  # Beside the setup's archived run: a running run with a rotated piece of its
  # own log and of a step's, and files that are not history pieces.
  local run=$LOGS/cpu_stress/current/R000002
  mkdir -p "$run/history" "$run/s1/history" "$LOGS/.export.lock" "$LOGS/bad name/history"
  printf '%0100d' 0 >"$run/current.log"
  printf '%010d' 0 >"$run/history/000003-R000002-2027-01-05T05-07-42.log.zst"
  printf '%010d' 0 >"$run/s1/history/000004-s1-2027-01-05T05-07-42.log"
  printf 'x' >"$run/history/notes.log"
  printf 'x' >"$LOGS/.export.lock/000005-x.log"
  printf 'x' >"$LOGS/bad name/history/000006-x.log"
  local archive_bytes
  archive_bytes=$(stat -c %s "$ARCHIVE")
  gw generic/log_settings state
  assert_equal "$(jq -c '.usage | keys' <<<"$output")" '["cpu_stress"]'
  assert_equal "$(jq -c '.usage.cpu_stress' <<<"$output")" \
    "{\"bytes\":$((archive_bytes + 100 + 10 + 10 + 1)),\"rotated_pieces\":2,\"archives\":1}"

  rm -rf "$LOGS"
  gw generic/log_settings state
  assert_equal "$(jq -c .usage <<<"$output")" '{}'
}

@test "bad log sizes are refused and the saved settings stay" {
  gw generic/log_settings run '{"file_max_mb":5,"total_max_mb":200,"keep_free_mb":1}'
  local body
  for body in '{"file_max_mb":0,"total_max_mb":1,"keep_free_mb":1}' \
    '{"file_max_mb":1,"total_max_mb":-5,"keep_free_mb":1}' \
    '{"file_max_mb":1.5,"total_max_mb":1,"keep_free_mb":1}' \
    '{"file_max_mb":1,"total_max_mb":1}' \
    '{"file_max_mb":"1 2","total_max_mb":1,"keep_free_mb":1}'; do
    gw generic/log_settings run "$body"
    assert_equal "$(field status)" 400
  done
  gw generic/log_settings state
  assert_equal "$(field file_max_mb)" 5
}

@test "export devices are the mounted, writable, removable file systems" {
  gw generic/log_export devices
  assert_equal "$(jq -c .devices <<<"$output")" "[{\"id\":\"sdb1\",\"label\":\"STICK\",\"mount_point\":\"$USB\"}]"
}

@test "resolve admits files inside the tools' log root only" {
  ln -s /etc/passwd "$LOGS/cpu_stress/history/000009-link.tar"
  mkdir -p "$BATS_TEST_TMPDIR/outside"
  echo secret >"$BATS_TEST_TMPDIR/outside/x.log"
  local -a cases=(
    "true|$ARCHIVE"
    "true|$LOGS/cpu_stress/../cpu_stress/history/000001-cpu_stress.tar.zst"
    "false|$LOGS/../log_settings.json"
    "false|$LOGS/cpu_stress/../../../outside/x.log"
    "false|$LOGS/cpu_stress/history/000009-link.tar"
    "false|$LOGS/cpu_stress/history"
    "false|$LOGS"
    "false|$LOGS/cpu_stress/history/missing.tar"
    "false|/etc/passwd"
    "false|"
  )
  local entry
  for entry in "${cases[@]}"; do
    gw generic/log_export resolve "$(jq -nc --arg s "${entry#*|}" '{source: $s}')"
    [ "$(field available)" = "${entry%%|*}" ] || fail "available $(field available) for ${entry#*|}"
  done
}

@test "one log is copied to a detected device; other targets and sources are refused" {
  gw generic/log_export run "$(jq -nc --arg s "$ARCHIVE" '{source: $s, target_device_id: "sdb1"}')"
  assert_equal "$(field status)" 200
  assert_equal "$(field result)" passed
  assert_equal "$(field output)" "$USB/kestrum-logs/000001-cpu_stress.tar.zst"
  cmp "$ARCHIVE" "$USB/kestrum-logs/000001-cpu_stress.tar.zst"

  local target
  for target in vda sdb2 sdc "../sdb1" ""; do
    gw generic/log_export run "$(jq -nc --arg s "$ARCHIVE" --arg t "$target" '{source: $s, target_device_id: $t}')"
    assert_equal "$(field status)" 400
    assert_equal "$(field message)" "unknown target device"
  done
  gw generic/log_export run "$(jq -nc '{source: "/etc/shadow", target_device_id: "sdb1"}')"
  assert_equal "$(field status)" 400
  assert_not_exist "$USB/kestrum-logs/shadow"
}

# fresh_medium : an empty medium $USB and, outside it, $OUTSIDE holding one
# file that must stay as it is.
fresh_medium() {
  OUTSIDE=$BATS_TEST_TMPDIR/outside
  rm -rf "$USB" "$OUTSIDE"
  mkdir -p "$USB" "$OUTSIDE"
  echo keep >"$OUTSIDE/victim"
}

# assert_outside_untouched : nothing was written outside the medium.
assert_outside_untouched() {
  assert_equal "$(find "$OUTSIDE" -mindepth 1)" "$OUTSIDE/victim"
  assert_equal "$(cat "$OUTSIDE/victim")" keep
}

@test "one log is never copied through a link planted on the medium" {
  local -a cases=(
    "ln -s $BATS_TEST_TMPDIR/outside $USB/kestrum-logs"
    "mkdir $USB/kestrum-logs && ln -s $BATS_TEST_TMPDIR/outside/victim $USB/kestrum-logs/000001-cpu_stress.tar.zst"
    "mkdir $USB/kestrum-logs && ln -s $BATS_TEST_TMPDIR/outside/new $USB/kestrum-logs/000001-cpu_stress.tar.zst"
    "rmdir $USB && ln -s $BATS_TEST_TMPDIR/outside $USB"
  )
  local plant
  for plant in "${cases[@]}"; do
    fresh_medium
    sh -c "$plant"
    gw generic/log_export run "$(jq -nc --arg s "$ARCHIVE" '{source: $s, target_device_id: "sdb1"}')"
    assert_equal "$(field status) $(field result)" "500 failed"
    [[ $(field message) == *link* ]] || fail "$plant: $(field message)"
    assert_outside_untouched
  done
}

@test "an archive is never written through a link planted on the medium" {
  # The archive's name, known in advance: links can wait for it.
  stub date 'case "$1" in +%Y%m%d-%H%M%S) echo 20240101-000000 ;; *) exec /usr/bin/date "$@" ;; esac'
  local name=kestrum-logs-20240101-000000.tar.zst
  local -a cases=(
    "failed|ln -s $BATS_TEST_TMPDIR/outside $USB/$name"
    "failed|ln -s $BATS_TEST_TMPDIR/outside/new $USB/$name"
    "failed|rmdir $USB && ln -s $BATS_TEST_TMPDIR/outside $USB"
    "passed|ln -s $BATS_TEST_TMPDIR/outside/new $USB/$name.tmp"
  )
  local entry
  for entry in "${cases[@]}"; do
    fresh_medium
    sh -c "${entry#*|}"
    gw generic/log_export archive '{"target_device_id":"sdb1"}'
    assert_equal "$(field status)" 202
    wait_state generic/log_export completed
    assert_equal "$(field result)" "${entry%%|*}"
    if [ "$(field result)" = passed ]; then
      assert_file_exist "$USB/$name"
      [ ! -L "$USB/$name" ] || fail "the archive is a link"
    else
      [[ $(field message) == *link* ]] || fail "${entry#*|}: $(field message)"
    fi
    assert_outside_untouched
  done
}

@test "files on the medium are only ever created new, and renamed over links, not through them" {
  fresh_medium
  # shellcheck source=../scripts/generic/log_export/medium.sh
  . "$SCRIPTS/generic/log_export/medium.sh"
  cd "$USB"
  ln -s "$OUTSIDE/victim" to-file
  ln -s "$OUTSIDE/new" dangling
  ln -s "$OUTSIDE" to-folder
  local name
  for name in to-file dangling to-folder; do
    run medium_create "$name" <<<"data"
    assert_failure
  done
  echo data | medium_create written
  medium_rename written to-folder
  [ -f to-folder ] && [ ! -L to-folder ] || fail "renamed into the linked folder"
  assert_outside_untouched
}

@test "all logs are archived onto the device in the background" {
  gw generic/log_export archive '{"target_device_id":"sdb1"}'
  assert_equal "$(field status)" 202
  assert_equal "$(field state)" running
  wait_state generic/log_export completed
  assert_equal "$(field result)" passed
  local file
  file=$(field filename)
  [[ $file == "$USB"/kestrum-logs-*.tar.zst ]] || fail "archive at $file"
  run sh -c "zstd -dc '$file' | tar -tf -"
  assert_line "./cpu_stress/history/000001-cpu_stress.tar.zst"
  refute_line --partial ".lock"
  assert_not_exist "$LOGS/.export.lock"

  gw generic/log_export archive '{"target_device_id":"vda"}'
  assert_equal "$(field status)" 400
}

@test "a runner finishing during an export snapshot waits for it" {
  # What the archive job holds while it snapshots the log root.
  mkdir "$LOGS/.export.lock"
  "$SCRIPTS/../../../bin/kestrum_log_runner" --single --log-root "$LOGS" --tool-name t -- echo late \
    >"$BATS_TEST_TMPDIR/finished" &
  local pid=$!
  sleep 1
  assert_not_exist "$LOGS/t/history/000002-t.tar.zst"
  # A stale snapshot folder without a running export is cleared by the next archive.
  gw generic/log_export archive '{"target_device_id":"sdb1"}'
  wait "$pid"
  assert_file_exist "$LOGS/t/history/000002-t.tar.zst"
  wait_state generic/log_export completed
}

@test "clearing history deletes finished run archives only" {
  "$SCRIPTS/../../../bin/kestrum_log_runner" --single --log-root "$LOGS" --tool-name memory_stress \
    -- echo two >/dev/null
  "$SCRIPTS/../../../bin/kestrum_log_runner" --single-start --log-root "$LOGS" --tool-name disk >/dev/null
  echo note >"$LOGS/cpu_stress/history/README"
  gw generic/log_export clear_history
  assert_equal "$(field status)" 200
  assert_equal "$(field deleted_count)" 2
  assert_not_exist "$ARCHIVE"
  assert_file_exist "$LOGS/cpu_stress/history/README"
  assert_dir_exist "$LOGS/disk/current/R000003"
}
