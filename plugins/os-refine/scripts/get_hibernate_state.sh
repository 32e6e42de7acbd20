#!/usr/bin/env bash
# Prints "true" when hibernation is offered to the desktop user and the machine
# can hibernate.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

on() { ks_hibernate_allowed && ! ks_hibernate_unsupported >/dev/null; }
ks_bool on
