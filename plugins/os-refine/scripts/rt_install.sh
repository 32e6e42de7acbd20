#!/usr/bin/env bash
# Installs the real-time kernel (linux-realtime, through Ubuntu Pro when the
# package is not reachable yet) and reports progress in num_rt_pkgs and
# cur_rt_pkgs of root's folder /var/lib/kestrum/rt. The new kernel starts at the next boot.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

if [[ $(lsb_release -d 2>/dev/null) != *"Ubuntu 22.04"* ]]; then
  ks_warn "the real-time kernel needs Ubuntu 22.04"
  exit 1
fi
why=$("$(dirname "$0")/rt_support.sh")
if [ -n "$why" ]; then
  ks_warn "$why"
  exit 1
fi
ks_rt_lock || { ks_warn "an installation is already running"; exit 1; }
meta=linux-realtime
if ! plan=$(apt-get -s install "$meta" 2>/dev/null); then
  if command -v pro >/dev/null; then
    pro enable realtime-kernel --access-only --assume-yes >&2 && apt-get update -q >&2
  fi
  plan=$(apt-get -s install "$meta") || { ks_warn "$meta is not available"; exit 1; }
fi
total=$(grep -c '^Inst ' <<<"$plan")
if [ "$total" -eq 0 ]; then
  ks_rt_progress 1 1
  exit 0
fi
ks_rt_apt "Setting up" "$total" apt-get install -y -q -o "$KS_APT_LOCK_WAIT" "$meta"
