#!/usr/bin/env bash
# Opens one address in the desktop user's browser. The console runs this with
# the address as its only argument; replace it to use another browser.
set -u
address=${1:?usage: run_browser.sh ADDRESS}
case $address in
  http://* | https://*) ;;
  *) echo "run_browser.sh: not a web address: $address" >&2; exit 2 ;;
esac
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  exec sudo -u "$SUDO_USER" -- xdg-open "$address"
fi
exec xdg-open "$address"
