#!/usr/bin/env bash
# A stand-in for the hub, a plugin client or the console in the launcher tests.
# Records how it was started in $CHILD_LOG, then runs until SIGINT, until the
# file "$0.quit" appears, or (with EXIT_AT_ONCE) ends straight away.
set -u
name=$(basename "$0" .sh)
pgid=$(ps -o pgid= -p $$ | tr -d ' ')
# Handed sockets: LISTEN_FDS:LISTEN_PID:LISTEN_FDNAMES, then what descriptors
# 3 to 6 are.
handed="${LISTEN_FDS:-}:${LISTEN_PID:-}:${LISTEN_FDNAMES:-}"
for fd in 3 4 5 6; do handed+=":$(readlink "/proc/$$/fd/$fd" 2>/dev/null)"; done
echo "$name start pid=$$ pgid=$pgid cwd=$PWD handed=$handed args=$*" >>"${CHILD_LOG:?}"
echo "$name says hello"
if [ -n "${EXIT_AT_ONCE:-}" ] && [ "$name" = "$EXIT_AT_ONCE" ]; then exit 3; fi
# A background job, as scripts start them: a non-interactive shell has it ignore SIGINT.
if [ -n "${BACKGROUND_JOB:-}" ] && [ "$name" = "$BACKGROUND_JOB" ]; then
  sleep 600 &
  echo "$name job pid=$!" >>"$CHILD_LOG"
fi
trap 'echo "$name INT" >>"$CHILD_LOG"; exit 0' INT
while [ ! -e "$0.quit" ]; do sleep 0.1; done
echo "$name quit" >>"$CHILD_LOG"
