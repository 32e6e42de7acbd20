#!/usr/bin/env bash
# The background half of "archive": snapshots the log root under its
# ".export.lock" folder (runners hold rotation and archiving meanwhile), then
# packs the snapshot onto the device. Usage: export-job.sh ARCHIVE_PATH
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

target=$1
snapshot=$TB_VAR/export-snapshot.$$
finish() { # RESULT MESSAGE
  rm -rf "$snapshot"
  tb_state_update log_export '.state = "completed" | .result = $r | .message = $m' \
    --arg r "$1" --arg m "$2" >/dev/null
  exit 0
}

mkdir -p "$TB_LOG_ROOT" || finish failed "no log root"
mkdir "$TB_LOG_ROOT/.export.lock" || finish failed "another export holds the log root"
# Hard links: the snapshot is quick, so finishing runners wait only briefly;
# a rotated piece keeps its linked content when the runner renames it.
cp -al "$TB_LOG_ROOT/." "$snapshot"
copied=$?
rmdir "$TB_LOG_ROOT/.export.lock"
[ "$copied" -eq 0 ] || finish failed "snapshot of the logs failed"

rm -rf "$snapshot/.export.lock" "$snapshot"/.*.lock
if [[ $target == *.zst ]]; then
  tar -C "$snapshot" -cf - . | zstd -q -o "$target.tmp"
else
  tar -C "$snapshot" -czf "$target.tmp" .
fi
# shellcheck disable=SC2181 # the status of whichever branch ran
if [ $? -eq 0 ] && mv -f "$target.tmp" "$target" && sync -- "$target"; then
  finish passed "all logs exported"
fi
rm -f "$target.tmp"
finish failed "writing $target failed"
