# shellcheck shell=bash
# The KS_ constants below are read by the scripts that source this file.
# shellcheck disable=SC2034
# Helpers every feature script sources: paths under the simulator's sysroot,
# validation of names taken from requests, and JSON text output.
# Diagnostics go to stderr; standard output belongs to the script's contract.

# ks_path /etc/x -> the path under $KESTRUM_SYSROOT (empty on a device).
ks_path() {
  local root=${KESTRUM_SYSROOT:-}
  printf '%s%s' "${root%/}" "$1"
}

# ks_warn TEXT... -> one diagnostic line on stderr.
ks_warn() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
}

# ks_is_name VALUE -> success for a user, package, unit or key name:
# a letter or digit first, then letters, digits, '.', '_', '-', '+', '@' (64 at most).
ks_is_name() {
  [[ ${1-} =~ ^[A-Za-z0-9][A-Za-z0-9._+@-]{0,63}$ ]]
}

# ks_is_uint VALUE [MAX] -> success for a decimal number without sign, at most MAX.
ks_is_uint() {
  [[ ${1-} =~ ^[0-9]{1,9}$ ]] || return 1
  [ $# -lt 2 ] || [ $((10#$1)) -le "$2" ]
}

# ks_json_string TEXT -> TEXT as a JSON string, quotes included.
ks_json_string() {
  jq -nj --arg text "$1" '$text | tojson'
}

# ks_bool CMD... -> prints "true" when CMD succeeds, else "false".
ks_bool() {
  if "$@"; then echo true; else echo false; fi
}

# ks_switch VALUE -> success for the switch words 1 and 0 that setters take.
ks_switch() {
  case ${1-} in
    1 | 0) return 0 ;;
    *) ks_warn "expected 1 or 0, got [${1-}]"; return 1 ;;
  esac
}

# ks_write_file TARGET [MODE] -> replaces TARGET with standard input, safely: the
# new content goes to a temporary file in the same folder, reaches the disk
# (fsync) and is renamed over TARGET, so a crash leaves the old file or the new
# one, never half of either. An existing file keeps its mode and owner; a new
# one gets MODE (default 0644) and, when run as root, root's ownership. A
# symlink stays a symlink: its target is written. On any failure TARGET is
# left as it was and the reason goes to stderr.
ks_write_file() {
  local dest=$1 mode=${2:-0644} real dir tmp
  real=$(ks_link_target "$dest") || { ks_warn "cannot resolve the symlink $dest"; return 1; }
  if [ -d "$real" ]; then ks_warn "$dest is a folder, not a file"; return 1; fi
  [[ $real == */* ]] || real=./$real
  dir=${real%/*}
  mkdir -p -- "${dir:-/}" || { ks_warn "cannot create the folder of $dest"; return 1; }
  ks_journal_hook "$real" || return 1
  tmp=$(mktemp -- "${dir:-}/.${real##*/}.XXXXXX") || { ks_warn "cannot create a file beside $dest"; return 1; }
  if ! cat >"$tmp"; then
    rm -f -- "$tmp"; ks_warn "cannot write $dest"; return 1
  fi
  if [ -e "$real" ]; then
    chmod --reference="$real" -- "$tmp" &&
      { chown --reference="$real" -- "$tmp" 2>/dev/null || [ "$EUID" -ne 0 ]; }
  else
    chmod "$mode" -- "$tmp" && { [ "$EUID" -ne 0 ] || chown 0:0 -- "$tmp"; }
  fi || { rm -f -- "$tmp"; ks_warn "cannot set the mode or owner of $dest"; return 1; }
  if ! sync -- "$tmp" || ! mv -f -T -- "$tmp" "$real"; then
    rm -f -- "$tmp"; ks_warn "cannot replace $dest"; return 1
  fi
  # The rename itself is on disk once the folder is.
  sync -- "${dir:-/}" 2>/dev/null || true
}

# ks_link_target PATH -> PATH with its last part's symlinks followed; an
# absolute link target stays under the sysroot.
ks_link_target() {
  local path=$1 link i
  for ((i = 0; i < 40; i++)); do
    [ -L "$path" ] || { printf '%s\n' "$path"; return 0; }
    link=$(readlink -- "$path") || return 1
    case $link in
      /*) path=$(ks_path "$link") ;;
      *) path=$(dirname -- "$path")/$link ;;
    esac
  done
  return 1
}

# ks_remove_file TARGET -> removes a file the suite created or replaced (a
# symlink itself, not what it points to); a missing file is no error.
ks_remove_file() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  if [ -d "$1" ] && [ ! -L "$1" ]; then ks_warn "$1 is a folder, not a file"; return 1; fi
  ks_journal_hook "$1" || return 1
  rm -f -- "$1" || { ks_warn "cannot remove $1"; return 1; }
  sync -- "$(dirname -- "$1")" 2>/dev/null || true
}

# ks_journal_hook TARGET -> lets the change journal keep TARGET's before-image,
# when the journal is there; a change it cannot record does not happen.
ks_journal_hook() {
  declare -F ks_journal_keep >/dev/null || return 0
  ks_journal_keep "$1" || { ks_warn "the change journal cannot keep $1; nothing changed"; return 1; }
}

# ks_read_file FILE -> FILE's content, nothing when it does not exist; fails
# when it exists and cannot be read, so that an editor never mistakes an
# unreadable file for an empty one.
ks_read_file() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  cat -- "$1" || { ks_warn "cannot read $1; nothing changed"; return 1; }
}

# ks_ini_get FILE SECTION KEY -> the value of KEY in [SECTION] (keyfile format).
ks_ini_get() {
  [ -r "$1" ] || return 1
  awk -v sec="[$2]" -v key="$3" '
    /^[ \t]*\[/ { gsub(/[ \t]/, ""); insec = ($0 == sec); next }
    insec {
      line = $0; sub(/^[ \t]+/, "", line)
      n = index(line, "="); if (n == 0) next
      k = substr(line, 1, n - 1); sub(/[ \t]+$/, "", k)
      if (k == key) { v = substr(line, n + 1); sub(/^[ \t]+/, "", v); val = v; found = 1 }
    }
    END { if (found) print val; exit !found }' "$1"
}

# ks_ini_set FILE SECTION KEY [VALUE] -> sets KEY=VALUE in [SECTION], or removes
# KEY when no VALUE is given; other lines and comments stay as they are.
ks_ini_set() {
  local file=$1 sec=$2 key=$3 del=1 val='' old
  if [ $# -ge 4 ]; then del=0; val=$4; fi
  old=$(ks_read_file "$file") || return 1
  if ! awk '!/^[ \t]*($|[#;]|\[[^]]*\][ \t]*$)/ && !/=/ { printf "line %d: %s\n", NR, $0; bad = 1; exit }
      END { exit bad }' <<<"$old" >&2; then
    ks_warn "cannot edit $file: the line above is not a key-file line; nothing changed"
    return 1
  fi
  { [ -z "$old" ] || printf '%s\n' "$old"; } | awk -v sec="[$sec]" -v key="$key" -v val="$val" -v del="$del" '
    function emit() { if (!del && !done) { print key "=" val; done = 1 } }
    /^[ \t]*\[/ {
      if (insec) emit()
      h = $0; gsub(/[ \t]/, "", h); insec = (h == sec); if (insec) seen = 1
      print; next
    }
    insec {
      line = $0; sub(/^[ \t#]+/, "", line)
      n = index(line, "=")
      if (n > 0) { k = substr(line, 1, n - 1); sub(/[ \t]+$/, "", k)
        if (k == key && $0 !~ /^[ \t]*#/) { if (!del && !done) { print key "=" val; done = 1 }; next } }
    }
    { print }
    END {
      if (insec) emit()
      if (!seen && !del) { print ""; print sec; print key "=" val }
    }' | ks_write_file "$file" "$(ks_mode_of "$file" 0644)"
}

# Shell-style KEY=value files (/etc/default/grub, os-release, overlayroot): the
# awk functions below read one assignment's value. A value is "text", 'text' or
# a bare word; "$KEY" or "${KEY}" inside double quotes or a bare word stands for
# the value before it, as when the shell sources the file. Anything else
# (command substitution, stray quotes) is a line these helpers will not edit.
# shellcheck disable=SC2016 # awk code, expanded by awk
KS_CONF_AWK='
  # assignment(line) -> 1 when line assigns key; sets rest to what follows "=".
  function assignment(line) {
    sub(/^[ \t]+/, "", line); sub(/^export[ \t]+/, "", line)
    if (index(line, key "=") != 1) return 0
    rest = substr(line, length(key) + 2); sub(/[ \t]+(#.*)?$/, "", rest)
    return 1
  }
  # parse(v) -> 1 for a value these helpers understand; sets q (the quote) and lit.
  function parse(v) {
    if (v ~ /^"[^"`\\]*"$/ && v !~ /\$\(/) { q = "\""; lit = substr(v, 2, length(v) - 2); return 1 }
    if (v ~ /^\047[^\047]*\047$/) { q = "\047"; lit = substr(v, 2, length(v) - 2); return 1 }
    if (v ~ /^[^"\047`\\ \t;&|<>()]*$/) { q = ""; lit = v; return 1 }
    return 0
  }
  # expand(text, before) -> text with the references to key replaced by before.
  function expand(text, before,   out, i, ref, refs, n) {
    split("${" key "}|$" key, refs, "|")
    for (n = 1; n <= 2; n++) {
      out = ""; ref = refs[n]
      while ((i = index(text, ref)) > 0) { out = out substr(text, 1, i - 1) before; text = substr(text, i + length(ref)) }
      text = out text
    }
    return text
  }
  function is_self(w) { return w == "$" key || w == "${" key "}" }
'

# ks_conf_get FILE KEY -> the value KEY has once the file is read, quotes removed.
ks_conf_get() {
  [ -r "$1" ] || return 1
  awk -v key="$2" "$KS_CONF_AWK"'
    assignment($0) {
      if (!parse(rest)) { val = rest; found = 1; next }
      val = (q == "\047") ? lit : expand(lit, val); found = 1
    }
    END { if (found) print val; exit !found }' "$1"
}

# ks_conf_check FILE KEY -> fails, saying which line, when an assignment of KEY
# is beyond what the editors below understand.
ks_conf_check() {
  [ -e "$1" ] || return 0
  awk -v key="$2" "$KS_CONF_AWK"'
    assignment($0) && !parse(rest) { printf "line %d: %s\n", NR, $0; bad = 1; exit }
    END { exit bad }' "$1" >&2 && return 0
  ks_warn "cannot edit $2 in $1: the line above is not a plain value; nothing changed"
  return 1
}

# ks_conf_set FILE KEY VALUE -> sets KEY="VALUE" (double-quoted) on KEY's last
# assignment, where it takes effect; earlier ones stay as written. Appended
# when absent.
ks_conf_set() {
  local file=$1 key=$2 val=$3 last old
  old=$(ks_read_file "$file") || return 1
  ks_conf_check "$file" "$key" || return 1
  last=$(awk -v key="$key" "$KS_CONF_AWK"'assignment($0) { n = NR } END { print n + 0 }' <<<"$old")
  { [ -z "$old" ] || printf '%s\n' "$old"; } | awk -v key="$key" -v val="$val" -v last="$last" '
    NR == last { print key "=\"" val "\""; next }
    { print }
    END { if (!last) print key "=\"" val "\"" }' | ks_write_file "$file"
}

# ks_apt_conf_set FILE KEY=VALUE... -> sets each `KEY "VALUE";` line of an apt
# configuration file, appending the missing ones; other lines stay.
ks_apt_conf_set() {
  local file=$1 old kv
  shift
  old=$(ks_read_file "$file") || return 1
  for kv in "$@"; do
    old=$({ [ -z "$old" ] || printf '%s\n' "$old"; } | awk -v key="${kv%%=*}" -v val="${kv#*=}" '
      { line = $0; sub(/^[ \t]+/, "", line) }
      index(line, key " ") == 1 || index(line, key "\t") == 1 || index(line, key "\"") == 1 {
        if (!done) print key " \"" val "\";"; done = 1; next }
      { print }
      END { if (!done) print key " \"" val "\";" }')
  done
  printf '%s\n' "$old" | ks_write_file "$file"
}

# ks_mode_of FILE DEFAULT -> the octal mode of FILE, or DEFAULT when it is missing.
ks_mode_of() {
  stat -c '%a' "$1" 2>/dev/null || printf '%s' "$2"
}

# ks_passwd_field USER FIELD -> one field (1-based) of USER's line in /etc/passwd.
ks_passwd_field() {
  ks_is_name "$1" || return 1
  awk -F: -v u="$1" -v f="$2" '$1 == u { print $f; found = 1; exit } END { exit !found }' \
    "$(ks_path /etc/passwd)"
}

# ks_is_login_user USER -> success for a regular account (uid 1000..59999, a login shell).
ks_is_login_user() {
  local uid shell
  uid=$(ks_passwd_field "$1" 3) || return 1
  shell=$(ks_passwd_field "$1" 7) || return 1
  [ "$uid" -ge 1000 ] && [ "$uid" -lt 60000 ] && [[ $shell != */nologin && $shell != */false ]]
}

# ks_login_users -> the regular accounts, one per line, in /etc/passwd order.
ks_login_users() {
  local u
  while IFS=: read -r u _; do
    ks_is_login_user "$u" && printf '%s\n' "$u"
  done <"$(ks_path /etc/passwd)"
}

# ks_user_home USER -> USER's home folder (under the sysroot).
ks_user_home() {
  local home
  home=$(ks_passwd_field "$1" 6) || return 1
  ks_path "$home"
}

# ks_desktop_user -> the user of the active graphical session on seat0, else the
# first regular account. Root scripts use it: sudo resets SUDO_USER to root.
ks_desktop_user() {
  local session user
  session=$(loginctl show-seat seat0 -p ActiveSession --value 2>/dev/null)
  if [ -n "$session" ]; then
    user=$(loginctl show-session "$session" -p Name --value 2>/dev/null)
    if ks_is_login_user "$user"; then printf '%s\n' "$user"; return 0; fi
  fi
  user=$(ks_login_users | head -n 1)
  [ -n "$user" ] && printf '%s\n' "$user"
}

# ks_session_bus -> makes gsettings and gnome-extensions of the desktop user reach
# its session bus when the script runs through sudo -u, which drops
# DBUS_SESSION_BUS_ADDRESS. It exports the address: call it in the script's own
# shell, never in a pipeline or $(...), whose exports are lost.
ks_session_bus() {
  local bus
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && return 0
  bus=$(ks_path "/run/user/$(id -u)/bus")
  [ -S "$bus" ] && export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
  return 0
}

# ks_gsettings ARGS... -> gsettings for the desktop user running this script;
# a "set" keeps the key's previous value for undo first.
ks_gsettings() {
  local old
  ks_session_bus
  if [ "${1-}" = set ] && [ $# -eq 4 ] && declare -F ks_journal_keep_key >/dev/null &&
    old=$(gsettings get "$2" "$3" 2>/dev/null); then
    ks_journal_keep_key gsettings "$(id -un) $2 $3" "$old" || return 1
  fi
  gsettings "$@"
}

# ks_fw_setenv NAME [VALUE] -> sets (or, without VALUE, removes) a U-Boot
# variable; its previous value is kept for undo first.
ks_fw_setenv() {
  local old
  if declare -F ks_journal_keep_key >/dev/null; then
    if old=$(fw_printenv -n "$1" 2>/dev/null); then
      ks_journal_keep_key uboot "$1" "$old" || return 1
    else
      ks_journal_keep_key uboot "$1" || return 1
    fi
  fi
  fw_setenv "$@"
}

# ks_is_schema VALUE -> success for a settings schema id such as org.gnome.shell.keybindings.
ks_is_schema() {
  [[ ${1-} =~ ^[a-z][a-z0-9-]*(\.[A-Za-z0-9-]+){1,8}$ ]]
}

# ks_dconf_system SECTION KEY [VALUE] -> sets (or removes) a value in the system-wide
# settings database and locks it, so it holds for every desktop user.
ks_dconf_system() {
  local db keyfile lockfile locks path=/$1
  db=$(ks_path /etc/dconf/db/local.d)
  keyfile=$db/90-kestrum
  lockfile=$db/locks/90-kestrum
  ks_dconf_profile || return 1
  if [ $# -ge 3 ]; then
    ks_ini_set "$keyfile" "$1" "$2" "$3" || return 1
    locks=$(ks_read_file "$lockfile") || return 1
    if ! grep -qxF "$path/$2" <<<"$locks"; then
      printf '%s\n' "$locks" "$path/$2" | grep -v '^$' | ks_write_file "$lockfile" || return 1
    fi
  else
    ks_ini_set "$keyfile" "$1" "$2" || return 1
    if [ -e "$lockfile" ]; then
      locks=$(ks_read_file "$lockfile") || return 1
      grep -vxF "$path/$2" <<<"$locks" | ks_write_file "$lockfile" || return 1
    fi
  fi
  ks_journal_keep_derived "$(ks_path /etc/dconf/db/local)" || return 1
  dconf update
}

# ks_journal_keep_derived FILE -> FILE, which a command is about to regenerate
# (a settings database, the boot menu), is kept for undo like a written file.
ks_journal_keep_derived() {
  if declare -F ks_journal_keep >/dev/null; then ks_journal_keep "$1" || return 1; fi
  return 0
}

# ks_dconf_system_get SECTION KEY -> the value set by ks_dconf_system, if any.
ks_dconf_system_get() {
  ks_ini_get "$(ks_path /etc/dconf/db/local.d/90-kestrum)" "$1" "$2"
}

# ks_dconf_profile -> the user profile reads the system "local" database; an
# existing profile keeps its other databases (a site's values and locks),
# "local" goes right after the user's own database.
ks_dconf_profile() {
  local profile old
  profile=$(ks_path /etc/dconf/profile/user)
  old=$(ks_read_file "$profile") || return 1
  grep -qx 'system-db:local' <<<"$old" && return 0
  if [ -z "$old" ]; then
    printf 'user-db:user\nsystem-db:local\n'
  elif grep -q '^user-db:' <<<"$old"; then
    awk '{ print } /^user-db:/ && !done { print "system-db:local"; done = 1 }' <<<"$old"
  else
    printf 'system-db:local\n%s\n' "$old"
  fi | ks_write_file "$profile"
}

# ks_schedule_reboot REASON -> restarts the machine in a minute, after the answer is out.
ks_schedule_reboot() {
  shutdown -r +1 "Kestrum: $1" >/dev/null 2>&1
}

# ks_scripts_dir -> the folder of the running script (data files live beside it).
ks_scripts_dir() {
  cd "$(dirname "${BASH_SOURCE[1]:-$0}")" && pwd
}

# ks_grub_cmdline_has WORD -> success when the kernel command line default holds WORD.
ks_grub_cmdline_has() {
  local line
  line=$(ks_conf_get "$(ks_path /etc/default/grub)" GRUB_CMDLINE_LINUX_DEFAULT) || return 1
  [[ " $line " == *" $1 "* ]]
}

# ks_grub_cmdline_edit ADD|DEL WORD -> adds or removes WORD (a whole word, or every
# word starting with WORD when it ends in '=') and regenerates the boot menu.
# Every assignment keeps its own words and its "$GRUB_CMDLINE_LINUX_DEFAULT"
# reference; a word added goes to the last one. A device without the GRUB
# settings file gets none.
ks_grub_cmdline_edit() {
  local file key=GRUB_CMDLINE_LINUX_DEFAULT last
  file=$(ks_path /etc/default/grub)
  if [ ! -e "$file" ]; then
    ks_warn "no $file: the device does not boot with GRUB"
    return 1
  fi
  ks_conf_check "$file" "$key" || return 1
  last=$(awk -v key="$key" "$KS_CONF_AWK"'assignment($0) { n = NR } END { print n + 0 }' "$file")
  awk -v key="$key" -v op="$1" -v word="$2" -v last="$last" "$KS_CONF_AWK"'
    function drop(w) {
      if (is_self(w)) return 0
      return (word ~ /=$/) ? index(w, word) == 1 : w == word
    }
    assignment($0) {
      parse(rest); n = split(lit, ws, /[ \t]+/); out = ""
      for (i = 1; i <= n; i++) if (ws[i] != "" && !drop(ws[i])) out = out (out == "" ? "" : " ") ws[i]
      if (op == "ADD" && NR == last) out = out (out == "" ? "" : " ") word
      qq = (q == "") ? "\"" : q; print key "=" qq out qq; next
    }
    { print }
    END { if (op == "ADD" && !last) print key "=\"" word "\"" }' "$file" | ks_write_file "$file" &&
    ks_journal_keep_derived "$(ks_path /boot/grub/grub.cfg)" && update-grub >/dev/null 2>&1
}

# ks_on_exit FUNCTION -> runs FUNCTION when the script ends, after those
# registered before it. One EXIT trap runs them all, so helpers that clean up
# at the end (the kept copies, the change journal's end of a script) never
# replace each other's trap.
KS_ON_EXIT=()
ks_on_exit() {
  KS_ON_EXIT+=("$1")
  trap _ks_run_on_exit EXIT
}
_ks_run_on_exit() {
  local f
  for f in "${KS_ON_EXIT[@]}"; do "$f" || true; done
}

# ks_keep FILE... -> remembers FILE as it is now, so that ks_restore_kept can
# put it back (or remove it, if it did not exist) when a multi-file change fails.
KS_KEPT_DIR=''
_ks_drop_kept() { [ -z "$KS_KEPT_DIR" ] || rm -rf -- "$KS_KEPT_DIR"; }
ks_keep() {
  local f n
  if [ -z "$KS_KEPT_DIR" ]; then
    KS_KEPT_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-kept.XXXXXX") || return 1
    ks_on_exit _ks_drop_kept
  fi
  for f in "$@"; do
    n=$(find "$KS_KEPT_DIR" -maxdepth 1 -name '*.path' | wc -l)
    printf '%s\n' "$f" >"$KS_KEPT_DIR/$n.path"
    if [ -e "$f" ]; then cat -- "$f" >"$KS_KEPT_DIR/$n.data" || return 1; fi
  done
}

# ks_restore_kept -> every file given to ks_keep back as it was, newest first;
# fails when one of them cannot be put back.
ks_restore_kept() {
  local n f data rc=0
  [ -n "$KS_KEPT_DIR" ] || return 0
  n=$(find "$KS_KEPT_DIR" -maxdepth 1 -name '*.path' | wc -l)
  while [ "$n" -gt 0 ]; do
    n=$((n - 1))
    f=$(cat "$KS_KEPT_DIR/$n.path") data=$KS_KEPT_DIR/$n.data
    if [ -e "$data" ]; then
      cmp -s -- "$data" "$f" || ks_write_file "$f" <"$data" || rc=1
    else
      ks_remove_file "$f" || rc=1
    fi
  done
  return $rc
}

# ks_pkg_installed NAME -> success when the package is installed.
ks_pkg_installed() {
  dpkg-query --admindir="$(ks_path /var/lib/dpkg)" -W -f='${Status}' "$1" 2>/dev/null |
    grep -q ' installed$'
}

# ks_pkg_ensure NAME -> installs the package when it is missing.
ks_pkg_ensure() {
  ks_pkg_installed "$1" && return 0
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o "$KS_APT_LOCK_WAIT" "$1" >&2
}

# Package changes wait for another apt or unattended-upgrades run to finish
# (five minutes at most) instead of failing on dpkg's lock.
KS_APT_LOCK_WAIT=DPkg::Lock::Timeout=300

# ks_root_device -> the block device that holds the root file system, as
# /dev/NAME, UUID=... or PARTUUID=...; an overlay root reports its lower layer.
ks_root_device() {
  local dev fstype word cmdline_words
  read -r dev fstype < <(awk '$2 == "/" { d = $1; t = $3 } END { print d, t }' "$(ks_path /proc/mounts)")
  if [ "$fstype" = overlay ] || [ "$dev" = overlayroot ]; then
    dev=$(awk '$2 == "/media/root-ro" { d = $1 } END { print d }' "$(ks_path /proc/mounts)")
  fi
  if [ "$dev" = /dev/root ]; then
    read -r -a cmdline_words <"$(ks_path /proc/cmdline)"
    for word in "${cmdline_words[@]}"; do
      case $word in root=*) dev=${word#root=} ;; esac
    done
  fi
  [ -n "$dev" ] && printf '%s\n' "$dev"
}

# ks_disk_of DEVICE -> the name of the whole disk under a block device such as
# /dev/sda2, /dev/nvme0n1p3 or /dev/mapper/NAME (LVM, LUKS: followed through the
# device-mapper's slaves in sysfs down to the disk).
ks_disk_of() {
  local name disk slave i
  name=$(readlink -f "$(ks_path "$1")" 2>/dev/null) || return 1
  name=${name##*/}
  for ((i = 0; i < 8; i++)); do
    [[ $name =~ ^[A-Za-z0-9_.:-]+$ ]] || return 1
    # Every disk has a slaves folder; only a mapped device has entries in it.
    # A file system on a whole disk (no partition) is on that disk itself.
    slave=''
    for slave in "$(ks_path "/sys/block/$name/slaves")"/*; do break; done
    if [ -e "$slave" ]; then
      name=${slave##*/}
      continue
    fi
    for disk in "$(ks_path /sys/block)"/*; do
      if [ "${disk##*/}" = "$name" ] || [ -e "$disk/$name" ]; then
        printf '%s\n' "${disk##*/}"
        return 0
      fi
    done
    return 1
  done
  return 1
}

# ks_mem_kb -> the machine's memory size in kB.
ks_mem_kb() {
  awk '$1 == "MemTotal:" { print $2; exit }' "$(ks_path /proc/meminfo)"
}

# ks_sysctl_persist NAME VALUE -> sets the kernel parameter NAME (dotted) now and
# in /etc/sysctl.d, so it holds after every boot.
ks_sysctl_persist() {
  printf '# Written by Kestrum\n%s = %s\n' "$1" "$2" |
    ks_write_file "$(ks_path "/etc/sysctl.d/99-kestrum-$1.conf")" &&
    printf '%s\n' "$2" >"$(ks_path "/proc/sys/${1//.//}")"
}

# Hibernation: a swap file as large as the memory, the kernel told where it is.
KS_SWAPFILE=/swapfile
KS_HIBERNATE_PKLA=/etc/polkit-1/localauthority/50-local.d/90-kestrum-hibernate.pkla
KS_HIBERNATE_DENY=/etc/systemd/sleep.conf.d/90-kestrum-hibernate.conf

# ks_hibernate_allowed -> success when hibernation is offered to the desktop user.
ks_hibernate_allowed() {
  [ -e "$(ks_path "$KS_HIBERNATE_PKLA")" ] && [ ! -e "$(ks_path "$KS_HIBERNATE_DENY")" ]
}

# ks_hibernate_unsupported -> prints why this machine cannot hibernate (success
# when it cannot): a kernel without suspend to disk, a locked-down kernel
# (Secure Boot), or a boot chain other than GRUB, where the resume settings
# cannot be set.
ks_hibernate_unsupported() {
  local lockdown
  lockdown=$(cat "$(ks_path /sys/kernel/security/lockdown)" 2>/dev/null)
  if ! grep -qw disk "$(ks_path /sys/power/state)" 2>/dev/null; then
    echo "the kernel cannot hibernate (no disk in /sys/power/state)"
  elif [[ $lockdown == *"[integrity]"* || $lockdown == *"[confidentiality]"* ]]; then
    echo "kernel lockdown (Secure Boot) forbids hibernation"
  elif [ ! -e "$(ks_path /etc/default/grub)" ] || [ ! -d "$(ks_path /boot/grub)" ]; then
    echo "the device does not boot with GRUB, so hibernation cannot be set up"
  else
    return 1
  fi
}

# ks_swapfile_kb -> the size of the active swap file in kB, counting the header
# page that the kernel leaves out of /proc/swaps (fails when inactive).
ks_swapfile_kb() {
  awk -v f="$(ks_path "$KS_SWAPFILE")" -v g="$KS_SWAPFILE" \
    '($1 == f || $1 == g) && $2 == "file" { print $3 + 4; found = 1 } END { exit !found }' \
    "$(ks_path /proc/swaps)"
}

# ks_swapfile_offset -> the first physical block of the swap file (resume_offset).
ks_swapfile_offset() {
  filefrag -v "$(ks_path "$KS_SWAPFILE")" 2>/dev/null |
    awk '$1 == "0:" { v = $4; sub(/\.\..*/, "", v); print v; found = 1; exit } END { exit !found }'
}

# ks_resume_words -> the kernel parameters that point hibernation at the swap file.
ks_resume_words() {
  local uuid offset
  uuid=$(blkid -s UUID -o value "$(ks_root_device)") || return 1
  offset=$(ks_swapfile_offset) || return 1
  [ -n "$uuid" ] && printf 'resume=UUID=%s resume_offset=%s\n' "$uuid" "$offset"
}

# ks_nv_modes -> "id name" for each power mode in the NVIDIA power model file.
ks_nv_modes() {
  sed -nE 's/^<[ \t]*POWER_MODEL[ \t]+ID=([0-9]+)[ \t]+NAME=([^ \t>]+).*/\1 \2/p' \
    "$(ks_path /etc/nvpmodel.conf)" 2>/dev/null
}

# ks_cpu_cores -> the processor core folders, in numeric order.
ks_cpu_cores() {
  local d
  for d in "$(ks_path /sys/devices/system/cpu)"/cpu[0-9]*; do
    [ -d "$d" ] && printf '%s %s\n' "${d##*/cpu}" "$d"
  done | sort -n | cut -d' ' -f2-
}

# Real-time kernel installation progress, read by the state query. In a folder
# only root may enter: a file any user could plant (as in /tmp) would redirect
# root's write through a link, block the installation or fake its progress.
KS_RT_DIR=/var/lib/kestrum/rt
KS_RT_TOTAL=$KS_RT_DIR/num_rt_pkgs
KS_RT_DONE=$KS_RT_DIR/cur_rt_pkgs

# ks_rt_dir -> makes the progress folder root's own (0700); fails when the path
# is a link or belongs to someone else.
ks_rt_dir() {
  local d
  d=$(ks_path "$KS_RT_DIR")
  mkdir -p "$(dirname "$d")" 2>/dev/null
  mkdir -m 0700 "$d" 2>/dev/null
  if [ -L "$d" ] || [ ! -d "$d" ] || [ ! -O "$d" ]; then
    ks_warn "$d is not a folder of this user"
    return 1
  fi
  chmod 0700 "$d"
}

# ks_rt_progress TOTAL DONE -> writes both progress files.
ks_rt_progress() {
  ks_rt_dir || return 1
  printf '%s\n' "$1" >"$(ks_path "$KS_RT_TOTAL")" && printf '%s\n' "$2" >"$(ks_path "$KS_RT_DONE")"
}

# ks_rt_apt WORD TOTAL apt-get ARGS... -> runs apt-get and counts the lines that
# start with WORD ("Setting up", "Removing") into the done file; it shows TOTAL
# only once apt-get has finished. On failure the progress files are removed.
ks_rt_apt() {
  local word=$1 total=$2 n=0 line last=''
  shift 2
  ks_rt_progress "$total" 0 || return 1
  while IFS= read -r line; do
    last=$line
    [[ $line == "kestrum-exit "* ]] && continue
    printf '%s\n' "$line" >&2
    if [[ $line == "$word "* ]] && [ $((n + 1)) -lt "$total" ]; then
      n=$((n + 1))
      printf '%s\n' "$n" >"$(ks_path "$KS_RT_DONE")"
    fi
  done < <(DEBIAN_FRONTEND=noninteractive "$@" 2>&1; echo "kestrum-exit $?")
  if [[ $last != "kestrum-exit 0" ]]; then
    rm -f "$(ks_path "$KS_RT_TOTAL")" "$(ks_path "$KS_RT_DONE")"
    ks_warn "$* failed"
    return 1
  fi
  printf '%s\n' "$total" >"$(ks_path "$KS_RT_DONE")"
}

# ks_rt_lock -> holds the real-time installation lock for the rest of the script,
# or fails when another installation or removal is running.
ks_rt_lock() {
  local lock
  lock=$(ks_path /run/lock/kestrum-realtime.lock)
  mkdir -p "$(dirname "$lock")" && exec 9>"$lock" && flock -n 9
}

# ks_is_breakout_key VALUE -> success for a key the console offers as breakout key.
ks_is_breakout_key() {
  local k=${1-}
  case $k in
    Disable | [A-Z] | [0-9] | 、 | - | = | '[' | / | ']' | , | Space | Tab | 'Caps Lock' | LShift | RShift | \
      Ctrl | Alt | Enter | F[1-9] | F1[0-2] | NUM | 'NUM -' | 'NUM +' | 'NUM '[0-9] | Backspace | Windows | \
      Esc | 'Scroll Lock' | Delete | Insert | Home | End | 'Page Up' | 'Page Down' | 'Up Arrow' | \
      'Down Arrow' | 'Left Arrow' | 'Right Arrow' | 'Context Menu' | 'Print Screen' | Pause/Break)
      return 0 ;;
  esac
  return 1
}

# ks_gdm_conf -> the display manager's configuration file.
ks_gdm_conf() {
  ks_path /etc/gdm3/custom.conf
}

# ks_has_gdm -> success when the GDM display manager is installed (its
# configuration folder); embedded images log on through something else.
ks_has_gdm() {
  [ -d "$(ks_path /etc/gdm3)" ]
}

# ks_autologon_user -> the user GDM logs on automatically (fails when none).
ks_autologon_user() {
  local enable user
  ks_has_gdm || return 1
  enable=$(ks_ini_get "$(ks_gdm_conf)" daemon AutomaticLoginEnable) || return 1
  user=$(ks_ini_get "$(ks_gdm_conf)" daemon AutomaticLogin) || return 1
  [[ ${enable,,} == true || $enable == 1 ]] && ks_is_name "$user" && printf '%s\n' "$user"
}

# ks_autologon_set USER|"" -> logs USER on automatically, or nobody.
ks_autologon_set() {
  if ! ks_has_gdm; then
    ks_warn "no GDM display manager on this device: automatic logon cannot be set"
    return 1
  fi
  if [ -n "$1" ]; then
    # GLib's key-file booleans, which GDM reads, are "true" and "false" exactly.
    ks_ini_set "$(ks_gdm_conf)" daemon AutomaticLoginEnable true &&
      ks_ini_set "$(ks_gdm_conf)" daemon AutomaticLogin "$1"
  else
    ks_ini_set "$(ks_gdm_conf)" daemon AutomaticLoginEnable false &&
      ks_ini_set "$(ks_gdm_conf)" daemon AutomaticLogin
  fi
}

# ks_json_file_set FILE KEY VALUE -> sets one string member of a small JSON object
# file (created when missing), written atomically. A file that is not a JSON
# object is refused and left as it is.
ks_json_file_set() {
  local old='{}' new
  old=$(ks_read_file "$1") || return 1
  [ -n "$old" ] || old='{}'
  if ! new=$(jq -ec --arg k "$2" --arg v "$3" 'if type == "object" then .[$k] = $v else error("not an object") end' <<<"$old" 2>/dev/null); then
    ks_warn "cannot set $2 in $1: it does not hold one JSON object; nothing changed"
    return 1
  fi
  printf '%s\n' "$new" | ks_write_file "$1"
}

# ks_root_is_overlay -> success while the root file system is overlayroot's overlay.
ks_root_is_overlay() {
  awk '$2 == "/" && ($3 == "overlay" || $1 == "overlayroot") { f = 1 } END { exit !f }' "$(ks_path /proc/mounts)"
}

# ks_overlayroot_conf -> the overlayroot setting file on the disk itself: below the
# overlay while the filter is on (where changes survive a restart), else /etc.
ks_overlayroot_conf() {
  if ks_root_is_overlay; then
    ks_path /media/root-ro/etc/overlayroot.local.conf
  else
    ks_path /etc/overlayroot.local.conf
  fi
}

# ks_overlayroot_write VALUE -> sets overlayroot="VALUE" on the disk itself.
ks_overlayroot_write() {
  local conf rc
  conf=$(ks_overlayroot_conf)
  if ks_root_is_overlay; then
    mount -o remount,rw "$(ks_path /media/root-ro)" || return 1
  fi
  printf '# Written by Kestrum: RAM overlay write filter\noverlayroot="%s"\n' "$1" | ks_write_file "$conf"
  rc=$?
  if ks_root_is_overlay; then
    mount -o remount,ro "$(ks_path /media/root-ro)" || true
  fi
  return $rc
}

# The suite's operator files: settings in /etc/kestrum (kept over upgrades),
# state in /var/lib/kestrum; until the operator's copy exists, the default
# shipped beside the scripts is read (and, on an upgrade, the copy an earlier
# version kept there).
ks_setting_file() { ks_path "/etc/kestrum/$1"; }
ks_state_file() { ks_path "/var/lib/kestrum/$1"; }
# ks_operator_read FILE -> FILE when it exists, else the shipped default of that name.
ks_operator_read() {
  if [ -e "$1" ]; then printf '%s\n' "$1"; else printf '%s/%s\n' "$(ks_scripts_dir)" "${1##*/}"; fi
}

# ks_lasting FILE -> while the write filter is on, FILE (just written) is
# copied to the disk below the overlay as well, so it survives a restart.
ks_lasting() {
  local root=${KESTRUM_SYSROOT:-} lower rc
  ks_root_is_overlay || return 0
  lower=$(ks_path "/media/root-ro${1#"${root%/}"}")
  mount -o remount,rw "$(ks_path /media/root-ro)" || return 1
  ks_write_file "$lower" <"$1"
  rc=$?
  mount -o remount,ro "$(ks_path /media/root-ro)" || true
  return $rc
}

# Boot logo: a plymouth theme that shows one picture in the middle of the screen.
KS_LOGO_THEME=kestrum-logo
KS_LOGO_DIR=/usr/share/plymouth/themes/kestrum-logo

# Shutdown countdown: how long the desktop user's applications get to end when the
# session stops, kept in the user's own service manager settings.
ks_bsdr_conf() { printf '%s\n' "$HOME/.config/systemd/user.conf.d/90-kestrum-bsdr.conf"; }
ks_bsdr_pending() { printf '%s\n' "$HOME/.config/kestrum/bsdr.pending"; }

# ks_bsdr_apply -> makes the user's service manager read its settings again; when
# it cannot be reached the change waits for the next log-on.
ks_bsdr_apply() {
  ks_session_bus
  if systemctl --user daemon-reexec >/dev/null 2>&1; then
    rm -f "$(ks_bsdr_pending)"
  else
    mkdir -p "$(dirname "$(ks_bsdr_pending)")" && : >"$(ks_bsdr_pending)"
    return 1
  fi
}

# Kiosk shell: one desktop session that runs a single application. What the
# kiosk changed is recorded as it was before, for the way back.
KS_KIOSK_CONF=/etc/kestrum/kiosk.conf
KS_KIOSK_SESSION=kestrum-kiosk
ks_kiosk_before() { printf '%s/kiosk-before.json\n' "$(ks_state_dir)"; }

# ks_state_dir -> the suite's own state folder (journal, records of changes).
ks_state_dir() {
  printf '%s\n' "${KESTRUM_STATE_DIR:-$(ks_path /var/lib/kestrum)}"
}

# Touch gestures are blocked by a small desktop extension shipped beside the scripts.
KS_GESTURE_EXT=gesture-block@kestrum

# ks_shell_extensions -> the extensions enabled for the user running it, one a line.
ks_shell_extensions() {
  ks_gsettings get org.gnome.shell enabled-extensions 2>/dev/null | grep -o "'[^']*'" | tr -d "'"
}

# ks_shell_extensions_set UUID... -> enables exactly these extensions.
ks_shell_extensions_set() {
  local list='' u
  for u in "$@"; do list+="${list:+, }'$u'"; done
  ks_gsettings set org.gnome.shell enabled-extensions "[$list]"
}

# The change journal, when installed beside this file, records what the helpers change.
# shellcheck source=/dev/null
if [ -r "${BASH_SOURCE[0]%/*}/kestrum-journal.sh" ]; then . "${BASH_SOURCE[0]%/*}/kestrum-journal.sh"; fi
