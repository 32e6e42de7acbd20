# shellcheck shell=bash
# shellcheck disable=SC2016 # jq programs use $names of their own
# Whole disks that the raw read/write tests may write to, from lsblk's JSON.
# A disk that holds the root file system or any mounted (or swap) partition,
# that is in use without a mount (held by device-mapper, RAID or LVM in sysfs,
# or carrying an LVM, RAID, LUKS, ZFS, swap or similar member signature on
# itself or a partition), that is a boot or firmware flash (mtd, eMMC boot
# areas), or that is read-only, is listed as not detected with the reason in
# its label and "message", so it can never be chosen.

# Largest test size offered (MB): the pattern is staged in a temporary file.
RD_SIZE_CAP_MB=1024

# rd_held DISK... -> a JSON array of the disks that something in sysfs holds
# (a device-mapper, RAID or bcache device on the disk or on one of its partitions).
rd_held() {
  local disk holders
  for disk in "$@"; do
    [[ $disk =~ ^[A-Za-z0-9_-]+$ ]] || continue
    for holders in "$(ks_path "/sys/block/$disk")"/holders "$(ks_path "/sys/block/$disk")"/"$disk"*/holders; do
      if [ -d "$holders" ] && [ -n "$(ls -A "$holders" 2>/dev/null)" ]; then
        printf '%s\n' "$disk"
        break
      fi
    done
  done | jq -Rnc '[inputs]'
}

# rd_list USB_ONLY -> {"devices":[...]} (USB_ONLY 1: USB-attached disks only).
rd_list() {
  local tree held
  if ! tree=$(lsblk -J -b -o NAME,PATH,SIZE,TYPE,TRAN,RO,MODEL,MOUNTPOINT,FSTYPE 2>/dev/null); then
    printf '{"devices":[],"message":"lsblk failed"}'
    return
  fi
  # shellcheck disable=SC2046 # disk names are checked by rd_held
  held=$(rd_held $(jq -r '(.blockdevices // [])[] | select(.type == "disk") | .name // empty' <<<"$tree" 2>/dev/null)) ||
    held='[]'
  jq -c --argjson usb "$1" --argjson cap "$RD_SIZE_CAP_MB" --argjson held "$held" '
    def mounts: [.. | objects | (.mountpoint // empty), ((.mountpoints // [])[] // empty)
                 | select(type == "string" and . != "")];
    # Signatures of a disk that belongs to something else even when nothing is mounted.
    def members: [.. | objects | (.fstype // empty)
                  | select(type == "string" and test("_member$|^crypto_|^swap$|^bcache$|^ceph|^BitLocker$"))]
                 | unique;
    def stacked: [.. | objects | (.type // empty) | select(type == "string" and test("^(lvm|crypt|raid[0-9]*|md|dm|mpath)$"))];
    def flag: . == true or . == 1 or . == "1";
    {devices: [(.blockdevices // [])[]
      | select(.type == "disk" and (.name | type == "string" and test("^[A-Za-z0-9_-]+$")))
      | select($usb == 0 or .tran == "usb")
      | mounts as $m
      | ((.size | tonumber? // 0) / 1048576 | floor) as $mb
      | members as $sig | .name as $name
      | (if any($m[]; . == "/") then "holds the root file system"
         elif ($m | length) > 0 then "has mounted partitions (\($m | join(", ")))"
         elif ($sig | length) > 0 then "is in use (\($sig | join(", ")) signature)"
         elif (stacked | length) > 0 or any($held[]; . == $name) then "is in use (held by \(if (stacked | length) > 0 then stacked[0] else "another device" end))"
         elif (.name | test("^mtd|^mmcblk[0-9]+(boot[0-9]+|rpmb)$")) then "is a boot or firmware flash"
         elif (.ro | flag) then "is read-only"
         elif $mb < 1 then "is smaller than 1 MB"
         else "" end) as $why
      | ((.model // "" | gsub("^\\s+|\\s+$"; "")) as $model
         | (if $model == "" then .name else "\($model) (\(.name))" end)
           + (if $mb < 1024 then " \($mb) MB" else " \(($mb / 1024 * 10 | floor) / 10) GB" end)) as $shown
      | {id: .name, node: (.path // "/dev/\(.name)"), size_mb_max: ([$mb, $cap] | min),
         detected: ($why == ""),
         label: (if $why == "" then $shown else "\($shown) - protected: \($why)" end),
         transport: (.tran // "")}
        + (if $why == "" then {} else {message: "\(.name) \($why)"} end)
    ]}' <<<"$tree" 2>/dev/null || printf '{"devices":[],"message":"lsblk output not understood"}'
}

# rd_find USB_ONLY ID -> the listed device with that id (fails when none).
rd_find() {
  rd_list "$1" | jq -ce --arg id "$2" '.devices[] | select(.id == $id)'
}
