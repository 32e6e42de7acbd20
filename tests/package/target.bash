# Checks a built package against the facts of Ubuntu 22.04's archive in
# packaging/ubuntu-22.04.txt (loaded by the package tests of both
# architectures).

TARGET_TABLE=${TARGET_TABLE:-$BATS_TEST_DIRNAME/../../packaging/ubuntu-22.04.txt}

# target_field COLUMN -> "PACKAGE<TAB>COLUMN" of every table line (2 version, 3 provides).
target_field() {
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$TARGET_TABLE" |
    awk -F'|' -v c="$1" '{ gsub(/^[ \t]+|[ \t]+$/, "", $1); gsub(/^[ \t]+|[ \t]+$/, "", $c); print $1 "\t" $c }'
}

# target_satisfies "NAME (OP VERSION)" -> true when the table's package of
# that name has a version meeting the relation.
target_satisfies() {
  local rel=$1 name op ver have
  name=$(sed -E 's/^ *([^ (:]+).*/\1/' <<<"$rel")
  have=$(target_field 2 | awk -F'\t' -v n="$name" '$1 == n { print $2 }')
  [ -n "$have" ] || return 1
  [[ $rel =~ \(([<>=]+)\ *([^\)]+)\) ]] || return 0
  op=${BASH_REMATCH[1]} ver=${BASH_REMATCH[2]}
  case $op in
    '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;;
    *) return 1 ;;
  esac
  dpkg --compare-versions "$have" "$op" "$ver"
}

# target_check_relations FIELD -> one line for each comma group of the
# package's FIELD that no alternative of the table satisfies.
target_check_relations() {
  local group alt ok
  while IFS= read -r group; do
    [ -n "$group" ] || continue
    ok=
    while IFS= read -r alt; do
      target_satisfies "$alt" && ok=1 && break
    done < <(tr '|' '\n' <<<"$group")
    [ -n "$ok" ] || echo "$1: \"$group\" is not in Ubuntu 22.04 (packaging/ubuntu-22.04.txt)"
  done < <(dpkg-deb -f "$DEB" "$1" | tr ',' '\n' | sed -E 's/^ +| +$//g')
}

# target_needs ELF -> the symbol versions of the C and C++ runtimes it needs.
target_needs() {
  LC_ALL=C readelf -W -V "$1" | awk '/^Version needs section/ { on = 1; next } /^Version (symbols|definition)/ { on = 0 }
    on && match($0, /Name: (GLIBC|GLIBCXX|CXXABI)_[0-9.]+/) { print substr($0, RSTART + 6, RLENGTH - 6) }' | sort -u
}

# target_check_elves TREE -> one line for each library a program of the
# unpacked package links that no package it depends on provides, and for
# each symbol version above the runtimes' in the table.
target_check_elves() {
  local tree=$1 f soname pkg depends ceilings need kind ceiling
  depends=$(dpkg-deb -f "$DEB" Depends | tr ',|' '\n' | sed -E 's/^ *([^ (:]+).*/\1/' | sort -u)
  ceilings=$(target_field 3 | cut -f2 | tr ' ' '\n' | grep -E '^(GLIBC|GLIBCXX|CXXABI)_')
  while IFS= read -r -d '' f; do
    [ "$(head -c4 "$f" | tr -d '\0')" = $'\x7fELF' ] || continue
    for soname in $(readelf -d "$f" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p'); do
      [ -n "$(find "$tree" -name "$soname" -print -quit)" ] && continue
      pkg=$(target_field 3 | awk -F'\t' -v s="$soname" '{ n = split($2, a, " "); for (i = 1; i <= n; i++) if (a[i] == s) print $1 }')
      if [ -z "$pkg" ]; then
        echo "${f#"$tree"}: $soname is in no Ubuntu 22.04 package of the table"
      elif ! grep -qxF -e "$pkg" <<<"$depends"; then
        echo "${f#"$tree"}: $soname comes from $pkg, which the package does not depend on"
      fi
    done
    for need in $(target_needs "$f"); do
      kind=${need%%_*}
      ceiling=$(grep -E "^${kind}_" <<<"$ceilings")
      [ "$(printf '%s\n%s\n' "${need#*_}" "${ceiling#*_}" | sort -V | tail -1)" = "${ceiling#*_}" ] ||
        echo "${f#"$tree"}: needs $need, Ubuntu 22.04 has $ceiling"
    done
  done < <(find "$tree" -type f -print0)
}

# target_check TREE -> every fault of the package $DEB (unpacked in TREE), one a line.
target_check() {
  target_check_relations Depends
  target_check_relations Recommends
  target_check_relations Suggests
  target_check_elves "$1"
}

# debian_apt ARCH -> a throwaway apt root in $BATS_FILE_TMPDIR/apt-ARCH that
# knows Debian 12's archive (bookworm, its updates and security) for ARCH and
# has nothing installed; prints the apt-get options that use it.
debian_apt() {
  local root=$BATS_FILE_TMPDIR/apt-$1 suite keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mkdir -p "$root"/etc/apt/{apt.conf.d,preferences.d,sources.list.d} "$root"/var/lib/apt/lists/partial \
    "$root"/var/cache/apt/archives/partial "$root"/var/lib/dpkg
  : >"$root/var/lib/dpkg/status"
  for suite in "debian bookworm" "debian bookworm-updates" "debian-security bookworm-security"; do
    echo "deb [signed-by=$keyring] ${KESTRUM_MIRROR:-http://deb.debian.org/debian}${suite%% *}" "${suite#* }" main
  done | sed 's|/debian/debian-security |/debian-security |; s|/debian/debian |/debian |; s|/debiandebian|/debian|' >"$root/etc/apt/sources.list"
  local opts=(-o "Dir=$root" -o "Dir::State::status=$root/var/lib/dpkg/status" -o "APT::Architecture=$1"
    -o "APT::Architectures::=$1" -o Debug::NoLocking=1 -q)
  apt-get "${opts[@]}" update >"$root/update.log" 2>&1 || { cat "$root/update.log" >&2; return 1; }
  printf '%s\n' "${opts[@]}"
}

# debian_check ARCH -> one line for each dependency of $DEB that Debian 12
# cannot install, and for each recommendation it has no package for.
debian_check() {
  local opts group alt ok
  mapfile -t opts < <(debian_apt "$1") || return 1
  [ "${#opts[@]}" -gt 0 ] || { echo "no apt root for Debian 12 ($1)"; return 0; }
  if ! apt-get "${opts[@]}" install --simulate -y "$DEB" >"$BATS_FILE_TMPDIR/apt-$1.out" 2>&1; then
    echo "Debian 12 ($1) cannot install the package:"
    grep -vE '^(Reading|Building|Note|  )' "$BATS_FILE_TMPDIR/apt-$1.out"
    return 0
  fi
  while IFS= read -r group; do
    [ -n "$group" ] || continue
    ok=
    while IFS= read -r alt; do
      alt=$(sed -E 's/^ *([^ (:]+).*/\1/' <<<"$alt")
      grep -qE "^Inst $alt " "$BATS_FILE_TMPDIR/apt-$1.out" && ok=1 && break
    done < <(tr '|' '\n' <<<"$group")
    [ -n "$ok" ] || echo "Recommends: Debian 12 ($1) installs nothing for \"$group\""
  done < <(dpkg-deb -f "$DEB" Recommends | tr ',' '\n' | sed -E 's/^ +| +$//g')
}
