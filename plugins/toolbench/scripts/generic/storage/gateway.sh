#!/usr/bin/env bash
# Storage media for the raw read/write test. Actions: devices.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../raw-devices.sh
. "$(dirname "$0")/../raw-devices.sh"

case ${1-} in
  devices) rd_list 0 | tb_with_status 200 ;;
  *) tb_refuse 404 "unknown action: ${1-}" ;;
esac
