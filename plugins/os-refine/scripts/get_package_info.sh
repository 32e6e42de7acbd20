#!/usr/bin/env bash
# Prints the version and the installed files of one package, each followed by a
# blank: get_package_info.sh NAME   (nothing when it is not installed).
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

name=${1-}
if [[ ! $name =~ ^[a-z0-9][a-z0-9+.-]{0,99}(:[a-z0-9]{1,16})?$ ]]; then
  ks_warn "not a package name [$name]"
  exit 2
fi
admin=$(ks_path /var/lib/dpkg)
version=$(dpkg-query --admindir="$admin" -W -f='${Version}' "$name" 2>/dev/null) || exit 0
ks_pkg_installed "$name" || exit 0
# The caller keeps 20480 bytes; stop well before, at a whole path.
limit=19000
out="$version "
while IFS= read -r path; do
  [[ $path == /* && $path != *' '* ]] || continue
  [ $((${#out} + ${#path} + 1)) -le $limit ] || break
  out+="$path "
done < <(dpkg-query --admindir="$admin" -L "$name" 2>/dev/null)
printf '%s' "$out"
