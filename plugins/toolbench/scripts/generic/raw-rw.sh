#!/usr/bin/env bash
# The raw read/write test itself, run through the log runner (its output is
# the run's log). Each loop writes a pattern of SIZE_MB megabytes from the
# start of NODE with direct I/O, reads it back with direct I/O and compares.
# Every 16-byte record of the pattern names its loop and its byte offset, so
# misplaced, stale or damaged data shows at its first differing byte.
#
# Usage: raw-rw.sh run NODE SIZE_MB LOOPS SUMMARY_FILE
#        raw-rw.sh write NODE SIZE_MB LOOP   (one write pass)
#        raw-rw.sh verify NODE SIZE_MB LOOP  (one read-back pass)
# Exit status: 0 passed, 1 mismatch, 2 I/O or usage error.
# The summary file (JSON) is rewritten after every loop: result, message,
# loops_done, write_mbps, read_mbps and, on a mismatch, mismatch_offset.
set -u

child=0
work=''
# A stop ends the pass under way at once.
# shellcheck disable=SC2317 # called by the trap
on_stop() {
  [ "$child" -gt 0 ] && kill -TERM "$child" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
  echo "stopped"
  exit 143
}
trap on_stop TERM INT

# in_background COMMAND... : runs it so that a stop is handled at once.
in_background() {
  "$@" &
  child=$!
  wait "$child"
  local status=$?
  child=0
  return "$status"
}

now_ns() {
  date +%s%N
}

# mbps SIZE_MB NANOSECONDS -> MB/s with one decimal.
mbps() {
  awk -v mb="$1" -v ns="$2" 'BEGIN { if (ns <= 0) ns = 1; printf "%.1f", mb * 1e9 / ns }'
}

# make_pattern FILE SIZE_MB LOOP
make_pattern() {
  awk -v n="$(($2 * 65536))" -v loop="$3" \
    'BEGIN { for (i = 0; i < n; i++) printf "%03x:%011x\n", loop % 4096, i * 16 }' >"$1"
}

# direct_flag NODE INPUT|OUTPUT -> "iflag=direct"/"oflag=direct" when the node
# takes direct I/O, else nothing (the pass is then buffered and synced).
direct_flag() {
  local flag=oflag
  [ "$2" = INPUT ] && flag=iflag
  if dd if="$1" of=/dev/null bs=1M count=1 iflag=direct status=none 2>/dev/null; then
    printf '%s=direct' "$flag"
  fi
}

# write_pass NODE SIZE_MB PATTERN -> prints the MB/s; fails on an I/O error.
write_pass() {
  local flag start end
  flag=$(direct_flag "$1" OUTPUT)
  [ -n "$flag" ] || echo "direct I/O is not available on $1; writing buffered with sync" >&2
  start=$(now_ns)
  # shellcheck disable=SC2086 # an empty flag is no argument
  in_background dd if="$3" of="$1" bs=1M count="$2" iflag=fullblock $flag \
    conv=notrunc,fsync status=none || return 1
  end=$(now_ns)
  mbps "$2" $((end - start))
}

# verify_pass NODE SIZE_MB PATTERN -> prints "MB/s" when equal, or
# "mismatch OFFSET" (first differing byte, from 0); fails on an I/O error.
verify_pass() {
  local flag start end text
  flag=$(direct_flag "$1" INPUT)
  start=$(now_ns)
  # shellcheck disable=SC2086 # an empty flag is no argument
  in_background dd if="$1" of="$work/readback" bs=1M count="$2" iflag=fullblock $flag \
    status=none || return 1
  end=$(now_ns)
  if text=$(cmp "$3" "$work/readback" 2>&1); then
    mbps "$2" $((end - start))
    return 0
  fi
  # "differ: byte N" (or "char N"), or "EOF on FILE after byte N" for a short read.
  if [[ $text =~ differ:\ (byte|char)\ ([0-9]+) ]]; then
    printf 'mismatch %d' $((BASH_REMATCH[2] - 1))
  elif [[ $text =~ after\ (byte|char)\ ([0-9]+) ]]; then
    printf 'mismatch %d' "${BASH_REMATCH[2]}"
  elif [[ $text =~ EOF\ on ]]; then
    printf 'mismatch 0'
  else
    echo "$text" >&2
    return 1
  fi
}

# summary FILE JSON-ARGS... : writes the summary whole.
summary() {
  local file=$1
  shift
  jq -n "$@" '{result: $result, message: $message, loops_done: $loops,
    write_mbps: ($w | tonumber), read_mbps: ($r | tonumber)} + (if $offset == "" then {} else {mismatch_offset: ($offset | tonumber)} end)' \
    >"$file.tmp" && mv -f "$file.tmp" "$file"
}

run_loops() {
  local node=$1 size=$2 loops=$3 file=$4 loop write read out
  local best_w=0 best_r=0
  echo "raw read/write test of $node: $size MB, $loops loop(s)"
  for ((loop = 1; loop <= loops; loop++)); do
    make_pattern "$work/pattern" "$size" "$loop"
    if ! write=$(write_pass "$node" "$size" "$work/pattern"); then
      echo "loop $loop/$loops: write failed"
      summary "$file" --arg result failed --arg message "write to $node failed in loop $loop" \
        --argjson loops $((loop - 1)) --arg w "$best_w" --arg r "$best_r" --arg offset ''
      return 2
    fi
    echo "loop $loop/$loops: wrote $size MB at $write MB/s"
    if ! out=$(verify_pass "$node" "$size" "$work/pattern"); then
      echo "loop $loop/$loops: read-back failed"
      summary "$file" --arg result failed --arg message "read-back from $node failed in loop $loop" \
        --argjson loops $((loop - 1)) --arg w "$write" --arg r "$best_r" --arg offset ''
      return 2
    fi
    if [[ $out == mismatch* ]]; then
      echo "loop $loop/$loops: MISMATCH at byte offset ${out#mismatch }"
      summary "$file" --arg result failed \
        --arg message "data mismatch at offset ${out#mismatch } in loop $loop" \
        --argjson loops $((loop - 1)) --arg w "$write" --arg r "$best_r" --arg offset "${out#mismatch }"
      return 1
    fi
    read=$out
    echo "loop $loop/$loops: read back and verified $size MB at $read MB/s"
    best_w=$write best_r=$read
    summary "$file" --arg result passed --arg message "$loop of $loops loop(s) verified" \
      --argjson loops "$loop" --arg w "$write" --arg r "$read" --arg offset ''
  done
  summary "$file" --arg result passed \
    --arg message "$loops loop(s) of $size MB written and verified; write $best_w MB/s, read $best_r MB/s" \
    --argjson loops "$loops" --arg w "$best_w" --arg r "$best_r" --arg offset ''
  echo "passed: write $best_w MB/s, read $best_r MB/s"
}

[[ ${3-} =~ ^[1-9][0-9]{0,5}$ && ${4-} =~ ^[0-9]{1,6}$ ]] ||
  { echo "usage: raw-rw.sh run|write|verify NODE SIZE_MB LOOPS|LOOP [SUMMARY_FILE]" >&2; exit 2; }
work=$(mktemp -d) || exit 2
case $1 in
  run)
    run_loops "$2" "$3" "$4" "${5:?summary file}"
    status=$?
    ;;
  write)
    make_pattern "$work/pattern" "$3" "$4" && out=$(write_pass "$2" "$3" "$work/pattern")
    status=$?
    echo "${out-}"
    ;;
  verify)
    make_pattern "$work/pattern" "$3" "$4" && out=$(verify_pass "$2" "$3" "$work/pattern")
    status=$?
    echo "${out-}"
    [ "$status" -eq 0 ] && [[ ${out-} == mismatch* ]] && status=1
    ;;
  *) status=2 ;;
esac
rm -rf "$work"
exit "$status"
