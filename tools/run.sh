#!/usr/bin/env bash
# Starts the staged suite on a simulated device.  Usage: tools/run.sh STAGE PROFILE
set -u
stage=$1
if [ ! -x "$stage/kestrumlauncher" ]; then
  echo "make run: $stage/kestrumlauncher is not built yet (the launchers, hub and agent are still to come)" >&2
  exit 1
fi
echo "make run: no simulator profile '$2' yet" >&2
exit 1
