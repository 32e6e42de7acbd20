#!/usr/bin/env bash
# Export of the tools' logs to removable media.
# Actions: devices; resolve {"source"}; run {"source","target_device_id"};
# archive {"target_device_id"} (in the background); state; clear_history.
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"
# shellcheck source=plugins/toolbench/scripts/generic/log_export/medium.sh
. "$(dirname "$0")/medium.sh"

# export_devices -> JSON array of mounted, writable, removable file systems.
export_devices() {
  local list id label mount
  list=$(lsblk -J -o NAME,LABEL,RM,HOTPLUG,TRAN,MOUNTPOINT,RO 2>/dev/null) || list='{}'
  jq -r '
    def yes: . == true or . == 1 or . == "1";
    (.blockdevices // [])[]
    | ((.rm | yes) or (.hotplug | yes) or .tran == "usb") as $removable
    | (., (.children // [])[])
    | select(($removable or (.rm | yes) or (.hotplug | yes))
             and (.mountpoint // "") != "" and (.ro | yes | not))
    | [.name, (.label // .name), .mountpoint] | @tsv' <<<"$list" 2>/dev/null |
    while IFS=$'\t' read -r id label mount; do
      # Only mount points this process can really write to.
      [ -d "$mount" ] && [ -w "$mount" ] && printf '%s\t%s\t%s\n' "$id" "$label" "$mount"
    done |
    jq -Rsc '[split("\n")[] | select(. != "") | split("\t")
              | {id: .[0], label: .[1], mount_point: .[2]}] | unique_by(.id)'
}

# target_mount REQUEST_FILE -> the mount point of the requested device, only
# when it is one of the detected devices.
target_mount() {
  local id
  id=$(tb_param_text "$1" target_device_id) || return 1
  export_devices | jq -er --arg id "$id" 'map(select(.id == $id))[0].mount_point // error("none")' 2>/dev/null
}

# resolve_source REQUEST_FILE -> the real path of "source" when it is a
# regular file inside the log root (links resolved first: no way out).
resolve_source() {
  local source real root
  source=$(tb_param_text "$1" source) || return 1
  [ -n "$source" ] && real=$(realpath -e -- "$source" 2>/dev/null) || return 1
  root=$(realpath -e -- "$TB_LOG_ROOT" 2>/dev/null) || return 1
  [[ $real == "$root"/* ]] && [ -f "$real" ] || return 1
  printf '%s' "$real"
}

do_resolve() {
  local real
  if real=$(resolve_source "$1"); then
    jq -nc --arg path "$real" '{status: 200, available: true, path: $path}'
  else
    jq -nc '{status: 200, available: false, message: "not an exportable log of the tools"}'
  fi
}

do_run() {
  local real mount written
  real=$(resolve_source "$1") || { tb_refuse 400 "source is not an exportable log of the tools"; return; }
  mount=$(target_mount "$1") || { tb_refuse 400 "unknown target device"; return; }
  if written=$(copy_to_medium "$real" "$mount"); then
    jq -nc --arg out "$written" '{status: 200, result: "passed", output: $out, message: "log exported"}'
  else
    tb_refuse 500 "$written"
  fi
}

# copy_to_medium FILE MOUNT -> copies FILE into MOUNT/kestrum-logs under its
# own name, or with the time before it when that name is taken; prints the
# path written, or why nothing was.
copy_to_medium() (
  local name=${1##*/} vacant=0
  medium_enter "$2" kestrum-logs || { printf '%s' "$MEDIUM_ERROR"; exit 1; }
  medium_vacant "$name" || vacant=$?
  if [ "$vacant" = 2 ]; then
    name=$(date +%Y%m%d%H%M%S)-$name
    vacant=0
    medium_vacant "$name" || vacant=$?
  fi
  case $vacant in
    1) printf '%s' "$MEDIUM_ERROR"; exit 1 ;;
    2) printf '%s' "$2/kestrum-logs/$name already exists"; exit 1 ;;
  esac
  if ! medium_create "$name" <"$1"; then
    rm -f -- "$name"
    printf '%s' "$MEDIUM_ERROR"
    exit 1
  fi
  printf '%s' "$2/kestrum-logs/$name"
)

export_state() {
  tb_job_state log_export '.state = "completed" | .result = "failed"
    | .message = "the export ended without reporting (device restart?)"'
}

do_archive() {
  local state mount name
  state=$(export_state)
  if [ "$(jq -r .state <<<"$state")" = running ]; then
    tb_refuse 409 "an export is already running" "$state"
    return
  fi
  mount=$(target_mount "$1") || { tb_refuse 400 "unknown target device"; return; }
  # No export runs, so a snapshot folder left behind by a crash would only
  # hold every runner's rotation back.
  rmdir "$TB_LOG_ROOT/.export.lock" 2>/dev/null
  name=kestrum-logs-$(date +%Y%m%d-%H%M%S).tar.$(command -v zstd >/dev/null && echo zst || echo gz)
  tb_job_begin log_export '{state: "running", result: "none", filename: $f, message: "exporting"}' \
    --arg f "$mount/$name"
  tb_job_launch log_export "$TB_SCRIPTS/generic/log_export/export-job.sh" "$mount" "$name" |
    tb_with_status 202
}

do_clear_history() {
  local count=0 file
  if [ "$(export_state | jq -r .state)" = running ]; then
    tb_refuse 409 "an export is running"
    return
  fi
  # Only archives of finished runs: <log root>/<tool>/history/<number>-...
  while IFS= read -r -d '' file; do
    rm -f -- "$file" && count=$((count + 1))
  done < <(find "$TB_LOG_ROOT" -mindepth 3 -maxdepth 3 -type f -path '*/history/*' \
    -regextype posix-extended -regex '.*/history/[0-9]+-[^/]*\.(log|tar)(\.zst|\.gz)?' -print0 2>/dev/null)
  jq -nc --argjson n "$count" '{status: 200, result: "passed", deleted_count: $n,
    message: "deleted \($n) history files"}'
}

case ${1-} in
  devices) export_devices | jq -c '{status: 200, devices: .}' ;;
  resolve) do_resolve "${2-}" ;;
  run) do_run "${2-}" ;;
  archive) do_archive "${2-}" ;;
  state) export_state | tb_with_status 200 ;;
  clear_history) do_clear_history ;;
  *) tb_refuse 404 "unknown action: ${1-}" ;;
esac
