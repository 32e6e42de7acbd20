#!/usr/bin/env bash
# One step of a sequence, run through the log runner (its output is the
# step's log): starts the named tool through its own gateway, follows its
# state until it ends and passes on a stop.
# Usage: step.sh CATEGORY TOOL PARAMS_JSON
# Exit status: 0 when the tool's run passed, 1 when it failed or was refused.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../toolbench-gateway.sh
. "$(dirname "$0")/../toolbench-gateway.sh"

category=$1 tool=$2 params=$3
gateway=$TB_SCRIPTS/$category/$tool/gateway.sh
request=$(mktemp)
trap 'rm -f "$request"' EXIT
jq -nc --arg uri "api/v1/toolbench/$category/$tool" --argjson body "$params" \
  '{URI: $uri, method: "POST", param: $body, sessionid: "sequence"}' >"$request" || exit 1

# call ACTION -> the gateway's answer.
call() {
  "$gateway" "$1" "$request" 2>/dev/null
}

stopping=0
trap 'stopping=1' TERM INT

answer=$(call run)
echo "run $category/$tool $params: $answer"
code=$(jq -r '.status // 500' <<<"$answer" 2>/dev/null)
case $code in
  200 | 202) ;;
  *) exit 1 ;;
esac
stop_sent=0
while :; do
  if [ "$stopping" = 1 ] && [ "$stop_sent" = 0 ]; then
    echo "stop: $(call stop)"
    stop_sent=1
  fi
  answer=$(call state)
  tb_job_busy "$answer" || break
  sleep 1 &
  wait $! 2>/dev/null
done
echo "end: $answer"
[ "$stopping" = 0 ] || exit 143
[ "$(jq -r .result <<<"$answer")" = passed ]
