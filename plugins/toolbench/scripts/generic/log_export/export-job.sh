#!/usr/bin/env bash
# The background half of "archive": snapshots the log root under its
# ".export.lock" folder (runners hold rotation and archiving meanwhile), then
# packs the snapshot onto the medium. Usage: export-job.sh MOUNT NAME
# shellcheck disable=SC2016 # jq programs use $names of their own
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"
# shellcheck source=plugins/toolbench/scripts/generic/log_export/medium.sh
. "$(dirname "$0")/medium.sh"

mount=$1
name=$2
snapshot=$TB_VAR/export-snapshot.$$
finish() { # RESULT MESSAGE
  rm -rf "$snapshot"
  tb_state_update log_export '.state = "completed" | .result = $r | .message = $m' \
    --arg r "$1" --arg m "$2" >/dev/null
  exit 0
}

# Everything below writes inside the checked mount point, by plain names.
medium_enter "$mount" || finish failed "$MEDIUM_ERROR"
medium_vacant "$name" || { [ $? = 1 ] || MEDIUM_ERROR="$mount/$name already exists"; finish failed "$MEDIUM_ERROR"; }

mkdir -p "$TB_LOG_ROOT" || finish failed "no log root"
mkdir "$TB_LOG_ROOT/.export.lock" || finish failed "another export holds the log root"
# Hard links: the snapshot is quick, so finishing runners wait only briefly;
# a rotated piece keeps its linked content when the runner renames it.
cp -al "$TB_LOG_ROOT/." "$snapshot"
copied=$?
rmdir "$TB_LOG_ROOT/.export.lock"
[ "$copied" -eq 0 ] || finish failed "snapshot of the logs failed"

rm -rf "$snapshot/.export.lock" "$snapshot"/.*.lock
tmp=$name.tmp.$$
if [[ $name == *.zst ]]; then
  tar -C "$snapshot" -cf - . | zstd -q -c | medium_create "$tmp"
  statuses=${PIPESTATUS[*]}
else
  tar -C "$snapshot" -czf - . | medium_create "$tmp"
  statuses=${PIPESTATUS[*]}
fi
if [ "${statuses//[ 0]/}" != "" ]; then
  rm -f -- "$tmp"
  finish failed "writing $mount/$name failed"
fi
medium_rename "$tmp" "$name" || { rm -f -- "$tmp"; finish failed "$MEDIUM_ERROR"; }
sync -f . || finish failed "flushing $mount failed"
finish passed "all logs exported"
