#!/usr/bin/env bats
# Raw read/write tests: device lists from a simulated lsblk and real direct
# I/O runs through the log runner on file-backed stand-ins for the disks
# under a simulated sysroot (never a disk of this machine).

load helper

setup() {
  gateway_setup
  stub lsblk "cat '$BATS_TEST_DIRNAME/fixtures/lsblk.json'"
  export KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/sysroot
  mkdir -p "$KESTRUM_SYSROOT/dev"
  # Stand-ins as large as lsblk says the disks are.
  truncate -s 8M "$KESTRUM_SYSROOT/dev/sdb"
  truncate -s 16M "$KESTRUM_SYSROOT/dev/sdc"
  RAW_RW=$SCRIPTS/generic/raw-rw.sh
}

teardown() {
  stop_jobs
}

@test "device lists hold whole disks; the root disk and disks with mounts or read-only are protected" {
  gw generic/storage devices
  assert_equal "$(field status)" 200
  assert_equal "$(jq -r '[.devices[].id] | join(" ")' <<<"$output")" "sda nvme0n1 sdb sdc sdd sde"
  local -a cases=(
    'sda|false|holds the root file system'
    'nvme0n1|false|has mounted partitions (/data)'
    'sdb|true|USB Stick (sdb)'
    'sdc|true|sdc 16 MB'
    'sdd|false|is read-only'
    'sde|false|has mounted partitions ([SWAP])'
  )
  local row id detected text
  for row in "${cases[@]}"; do
    IFS='|' read -r id detected text <<<"$row"
    assert_equal "$(jq -r --arg id "$id" '.devices[] | select(.id == $id) | .detected' <<<"$output")" "$detected"
    jq -r --arg id "$id" '.devices[] | select(.id == $id) | .label' <<<"$output" | grep -qF "$text" ||
      fail "label of $id lacks '$text': $output"
  done
  assert_equal "$(jq -r '.devices[] | select(.id == "sdb") | "\(.node) \(.size_mb_max)"' <<<"$output")" "/dev/sdb 8"
  assert_equal "$(jq -r '.devices[] | select(.id == "sda") | .size_mb_max' <<<"$output")" 1024

  gw generic/usb_rw devices
  assert_equal "$(jq -r '[.devices[] | "\(.id)=\(.detected)"] | join(" ")' <<<"$output")" \
    "sdb=true sdd=false sde=false"
}

@test "a storage test writes, reads back and verifies the pattern, and passes with throughput and a log" {
  gw generic/storage_rw run '{"device_id":"sdc","size_mb":2,"loops":2,"confirm_destructive":true}'
  assert_equal "$(field status)" 202
  assert_equal "$(field state)" running
  wait_state generic/storage_rw completed '{"device_id":"sdc"}'
  assert_equal "$(field result)" passed
  assert_equal "$(field loops_done)" 2
  assert_equal "$(field device_id)" sdc
  jq -e '.write_mbps > 0 and .read_mbps > 0 and .started_at != "" and .ended_at != ""' <<<"$output"
  # The last loop's pattern is on the device; beyond the test size it is untouched.
  assert_equal "$(head -c 16 "$KESTRUM_SYSROOT/dev/sdc")" "002:00000000000"
  assert_equal "$(dd if="$KESTRUM_SYSROOT/dev/sdc" bs=1M skip=2 count=1 status=none | tr -d '\0' | wc -c)" 0
  local archive
  archive=$(field log_archive)
  assert_equal "$archive" "$LOGS/storage_rw_sdc/history/000001-storage_rw_sdc.tar.zst"
  run sh -c "zstd -dc '$archive' | tar -xOf - R000001/current.log"
  assert_output --partial "loop 2/2: read back and verified 2 MB at"
  assert_output --partial "passed: write"
}

@test "on the simulator the system disk is protected and the file-backed USB stick passes a test" {
  eval "$(bash "$BATS_TEST_DIRNAME/../../../sim/env.sh" ubuntu-x86_64 "$BATS_TEST_TMPDIR/sim")"
  gw generic/storage devices
  assert_equal "$(jq -r '[.devices[] | "\(.id)=\(.detected)"] | join(" ")' <<<"$output")" "sda=false sdb=true sdc=false"
  gw generic/usb_rw run '{"device_id":"sdb","size_mb":4,"loops":1}'
  assert_equal "$(field status)" 400
  gw generic/usb_rw run '{"device_id":"sdb","size_mb":4,"loops":1,"confirm_destructive":true}'
  assert_equal "$(field status)" 202
  wait_state generic/usb_rw completed '{"device_id":"sdb"}'
  assert_equal "$(field result)" passed
  assert_equal "$(head -c 16 "$KESTRUM_SYSROOT/dev/sdb")" "001:00000000000"
}

@test "disks in use without a mount are refused: LVM, RAID, LUKS and ZFS members, held disks, boot flash" {
  eval "$(bash "$BATS_TEST_DIRNAME/../../../sim/env.sh" ubuntu-x86_64 "$BATS_TEST_TMPDIR/sim")"
  local -a cases=(
    'sdd|LVM2_member|is in use (LVM2_member signature)'
    'sde|linux_raid_member|is in use (linux_raid_member signature)'
    'sdf|crypto_LUKS|is in use (crypto_LUKS signature)'
    'sdg|zfs_member|is in use (zfs_member signature)'
    'sdh|-|is in use (held by another device)'
    'mmcblk0boot0|-|is a boot or firmware flash'
  )
  local row id fstype why
  for row in "${cases[@]}"; do
    IFS='|' read -r id fstype why <<<"$row"
    truncate -s 8M "$KESTRUM_SYSROOT/dev/$id"
    echo "$id $fstype sata" >>"$KESTRUM_SYSROOT/var/lib/kestrum-sim/disks"
  done
  # A RAID array assembled on sdh's partition holds it.
  mkdir -p "$KESTRUM_SYSROOT/sys/block/sdh/sdh1/holders/md127"
  before=$(cd "$KESTRUM_SYSROOT/dev" && sha1sum sd[d-h] mmcblk0boot0)
  gw generic/storage devices
  for row in "${cases[@]}"; do
    IFS='|' read -r id fstype why <<<"$row"
    assert_equal "$(jq -r --arg id "$id" '.devices[] | select(.id == $id) | "\(.detected) \(.message)"' <<<"$output")" \
      "false $id $why"
  done
  for row in "${cases[@]}"; do
    gw generic/storage_rw run "{\"device_id\":\"${row%%|*}\",\"size_mb\":1,\"loops\":1,\"confirm_destructive\":true}"
    assert_equal "$(field status)" 403
  done
  assert_equal "$(cd "$KESTRUM_SYSROOT/dev" && sha1sum sd[d-h] mmcblk0boot0)" "$before"
}

@test "data damaged between write and read-back is reported with its first offset" {
  local dev=$BATS_TEST_TMPDIR/dev
  local -a offsets=(0 1000000 2097151)
  local offset
  for offset in "${offsets[@]}"; do
    truncate -s 4M "$dev"
    run "$RAW_RW" write "$dev" 2 1
    assert_success
    printf 'X' | dd of="$dev" bs=1 seek="$offset" conv=notrunc status=none
    run "$RAW_RW" verify "$dev" 2 1
    assert_failure 1
    assert_output "mismatch $offset"
  done
  # Data of an earlier loop is stale, not verified.
  run "$RAW_RW" write "$dev" 2 1
  run "$RAW_RW" verify "$dev" 2 2
  assert_output "mismatch 2"
  # A device shorter than the test reads back short.
  rm -f "$dev" && truncate -s 1M "$dev"
  run "$RAW_RW" verify "$dev" 2 1
  assert_failure 1
  assert_output "mismatch 0"
}

@test "raw test requests that are unsafe or malformed are refused and write nothing" {
  local -a cases=(
    'storage_rw|{"device_id":"sdc","size_mb":1,"loops":1}|400|confirm_destructive must be true'
    'storage_rw|{"device_id":"sdc","size_mb":1,"loops":1,"confirm_destructive":"true"}|400|confirm_destructive must be true'
    'storage_rw|{"device_id":"sdc","size_mb":1,"loops":1,"confirm_destructive":false}|400|confirm_destructive must be true'
    'storage_rw|{"device_id":"sdz","size_mb":1,"loops":1,"confirm_destructive":true}|404|unknown device: sdz'
    'storage_rw|{"device_id":"../sdc","size_mb":1,"loops":1,"confirm_destructive":true}|400|device_id must name'
    'storage_rw|{"size_mb":1,"loops":1,"confirm_destructive":true}|400|device_id must name'
    'storage_rw|{"device_id":"sda","size_mb":1,"loops":1,"confirm_destructive":true}|403|sda holds the root file system'
    'storage_rw|{"device_id":"nvme0n1","size_mb":1,"loops":1,"confirm_destructive":true}|403|has mounted partitions'
    'usb_rw|{"device_id":"sdd","size_mb":1,"loops":1,"confirm_destructive":true}|403|is read-only'
    'usb_rw|{"device_id":"sdc","size_mb":1,"loops":1,"confirm_destructive":true}|404|unknown device: sdc'
    'usb_rw|{"device_id":"sdb","size_mb":9,"loops":1,"confirm_destructive":true}|400|size_mb must be a whole number from 1 to 8'
    'usb_rw|{"device_id":"sdb","size_mb":0,"loops":1,"confirm_destructive":true}|400|size_mb must be'
    'usb_rw|{"device_id":"sdb","size_mb":"1; rm -rf /","loops":1,"confirm_destructive":true}|400|size_mb must be'
    'usb_rw|{"device_id":"sdb","size_mb":1,"loops":0,"confirm_destructive":true}|400|loops must be'
  )
  local row tool body code text
  for row in "${cases[@]}"; do
    IFS="|" read -r tool body code text <<<"$row"
    gw "generic/$tool" run "$body"
    assert_equal "$(field status)" "$code"
    assert_equal "$(field result)" failed
    [[ $(field message) == *"$text"* ]] || fail "$body: message '$(field message)' lacks '$text'"
    [ "$(field state)" != running ] || fail "$body: started"
  done
  # Outside a simulated board a node must be a block device: a plain file never is.
  local sysroot=$KESTRUM_SYSROOT
  stub lsblk "sed 's|/dev/sdc|$sysroot/dev/sdc|' '$BATS_TEST_DIRNAME/fixtures/lsblk.json'"
  KESTRUM_SYSROOT='' gw generic/storage_rw run '{"device_id":"sdc","size_mb":1,"loops":1,"confirm_destructive":true}'
  assert_equal "$(field status)" 500
  assert_equal "$(field message)" "$sysroot/dev/sdc is not a block device"
  # Nothing was written to the stand-ins.
  assert_equal "$(tr -d '\0' <"$KESTRUM_SYSROOT/dev/sdb" | wc -c)" 0
  assert_equal "$(tr -d '\0' <"$KESTRUM_SYSROOT/dev/sdc" | wc -c)" 0
}

@test "a long test can be stopped; a second run on the busy device is refused" {
  gw generic/usb_rw run '{"device_id":"sdb","size_mb":8,"loops":100000,"confirm_destructive":true}'
  assert_equal "$(field status)" 202
  gw generic/usb_rw run '{"device_id":"sdb","size_mb":8,"loops":1,"confirm_destructive":true}'
  assert_equal "$(field status)" 409
  assert_equal "$(field state)" running
  # Another device is independent.
  gw generic/usb_rw state '{"device_id":"sdd"}'
  assert_equal "$(field state)" idle
  # Stop once the run is under way, so it has a log to archive.
  wait_log generic/usb_rw '{"device_id":"sdb"}'

  gw generic/usb_rw stop '{"device_id":"sdb"}'
  assert_equal "$(field status)" 200
  assert_equal "$(field state)" stopping
  wait_state generic/usb_rw stopped '{"device_id":"sdb"}'
  assert_equal "$(field result)" unknown
  [[ $(field message) == "stopped after "* ]] || fail "message: $(field message)"
  assert_file_exist "$(field log_archive)"
  gw generic/usb_rw stop '{"device_id":"sdb"}'
  assert_equal "$(field status)" 409
}
