# shellcheck shell=bash
# shellcheck disable=SC2016 # jq programs use $names of their own
# Whole disks that the raw read/write tests may write to, from lsblk's JSON.
# A disk that holds the root file system or any mounted (or swap) partition,
# or that is read-only, is listed as not detected with the reason in its
# label and "message", so it can never be chosen.

# Largest test size offered (MB): the pattern is staged in a temporary file.
RD_SIZE_CAP_MB=1024

# rd_list USB_ONLY -> {"devices":[...]} (USB_ONLY 1: USB-attached disks only).
rd_list() {
  local tree
  if ! tree=$(lsblk -J -b -o NAME,PATH,SIZE,TYPE,TRAN,RO,MODEL,MOUNTPOINT 2>/dev/null); then
    printf '{"devices":[],"message":"lsblk failed"}'
    return
  fi
  jq -c --argjson usb "$1" --argjson cap "$RD_SIZE_CAP_MB" '
    def mounts: [.. | objects | (.mountpoint // empty), ((.mountpoints // [])[] // empty)
                 | select(type == "string" and . != "")];
    def flag: . == true or . == 1 or . == "1";
    {devices: [(.blockdevices // [])[]
      | select(.type == "disk" and (.name | type == "string" and test("^[A-Za-z0-9_-]+$")))
      | select($usb == 0 or .tran == "usb")
      | mounts as $m
      | ((.size | tonumber? // 0) / 1048576 | floor) as $mb
      | (if any($m[]; . == "/") then "holds the root file system"
         elif ($m | length) > 0 then "has mounted partitions (\($m | join(", ")))"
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
