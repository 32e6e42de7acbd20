# shellcheck shell=bash
# shellcheck disable=SC2016 # jq programs use $names of their own
# The actions shared by the raw read/write tests (storage_rw, usb_rw): run,
# stop and state of one test per device, each device with its own state and
# its own runs in the log root under "<tool>_<device id>".
# A gateway calls `raw_main TOOL USB_ONLY ACTION REQUEST_FILE`.

# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "${BASH_SOURCE[0]}")/../toolbench-gateway.sh"
# shellcheck source-path=SCRIPTDIR
# shellcheck source=raw-devices.sh
. "$(dirname "${BASH_SOURCE[0]}")/raw-devices.sh"

RAW_MAX_LOOPS=100000

# raw_device_id REQUEST_FILE -> the request's device id when it is a safe name.
raw_device_id() {
  local id
  id=$(tb_param_text "$1" device_id) && [[ $id =~ ^[A-Za-z0-9_-]{1,64}$ ]] &&
    printf '%s' "$id"
}

# raw_node NODE -> the path to open: the node itself, or under the simulator's
# sysroot its stand-in there. Only a block device is written to, except a
# stand-in file of a simulated board.
raw_node() {
  local path
  path=$(ks_path "$1")
  if [ -b "$path" ] || { [ -n "${KESTRUM_SYSROOT:-}" ] && [ -f "$path" ]; }; then
    printf '%s' "$path"
    return 0
  fi
  return 1
}

raw_run() {
  local tool=$1 usb=$2 request=$3 id name state device max size loops path
  id=$(raw_device_id "$request") ||
    { tb_refuse 400 "device_id must name a listed device"; return; }
  name=${tool}_$id
  state=$(tb_job_state "$name")
  if tb_job_busy "$state"; then
    tb_refuse 409 "a $tool test is already running on $id; stop it first" "$state"
    return
  fi
  if [ "$(tb_param "$request" confirm_destructive)" != true ]; then
    tb_refuse 400 "confirm_destructive must be true: this test overwrites the data on $id" "$state"
    return
  fi
  if ! device=$(rd_find "$usb" "$id"); then
    tb_refuse 404 "unknown device: $id" "$state"
    return
  fi
  if [ "$(jq -r .detected <<<"$device")" != true ]; then
    tb_refuse 403 "refused: $(jq -r '.message // "device not available"' <<<"$device")" "$state"
    return
  fi
  max=$(jq -r .size_mb_max <<<"$device")
  size=$(tb_param_uint "$request" size_mb 1 "$max") ||
    { tb_refuse 400 "size_mb must be a whole number from 1 to $max" "$state"; return; }
  loops=$(tb_param_uint "$request" loops 1 "$RAW_MAX_LOOPS") ||
    { tb_refuse 400 "loops must be a whole number from 1 to $RAW_MAX_LOOPS" "$state"; return; }
  if ! path=$(raw_node "$(jq -r .node <<<"$device")"); then
    tb_refuse 500 "$(jq -r .node <<<"$device") is not a block device" "$state"
    return
  fi
  if [ ! -x "$TB_RUNNER" ]; then
    tb_refuse 500 "log runner not found: $TB_RUNNER" "$state"
    return
  fi
  tb_job_begin "$name" '{state: "running", result: "none", device_id: $id, node: $node,
      message: "writing \($size) MB x \($loops) loop(s) to \($node)",
      started_at: $now, ended_at: "", log: "", log_archive: "",
      parameters: {size_mb: $size, loops: $loops}}' \
    --arg now "$(tb_now)" --arg id "$id" --arg node "$(jq -r .node <<<"$device")" \
    --argjson size "$size" --argjson loops "$loops"
  tb_job_launch "$name" "$TB_SCRIPTS/generic/raw-job.sh" "$name" "$path" "$size" "$loops" |
    tb_with_status 202
}

# raw_main TOOL USB_ONLY ACTION REQUEST_FILE
raw_main() {
  local id
  case $3 in
    devices) rd_list "$2" | tb_with_status 200 ;;
    run) raw_run "$1" "$2" "$4" ;;
    stop | state)
      id=$(raw_device_id "$4") || { tb_refuse 400 "device_id must name a listed device"; return; }
      if [ "$3" = stop ]; then
        tb_job_stop "${1}_$id" "the $1 test on $id"
      else
        tb_job_state "${1}_$id" | tb_with_status 200
      fi
      ;;
    *) tb_refuse 404 "unknown action: $3" ;;
  esac
}
