#!/usr/bin/env bash
# Destructive raw read/write test of a storage device.
# Actions: run {"device_id","size_mb","loops","confirm_destructive": true},
# stop {"device_id"}, state {"device_id"}; devices as the storage tool.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../raw-test.sh
. "$(dirname "$0")/../raw-test.sh"

raw_main storage_rw 0 "${1-}" "${2-}"
