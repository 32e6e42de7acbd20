# shellcheck shell=bash
# shellcheck disable=SC2034 # MEDIUM_ERROR is read by the scripts that source this file
# Writing onto a removable medium as root without following links. Whoever
# owns the medium's file system can plant links on it, so that a plain write
# lands in a system folder. Here the caller changes into a medium folder it
# has checked (a name swapped for a link afterwards no longer matters: the
# process is already inside the checked folder), creates every file fresh
# (O_CREAT|O_EXCL, which never follows a link) and renames without ever
# treating a link at the target as a folder to move into.
# Failing functions leave the reason in MEDIUM_ERROR.

MEDIUM_ERROR=

# medium_cwd -> the folder this process really is in, as the kernel has it.
medium_cwd() {
  readlink /proc/self/cwd
}

# medium_enter MOUNT [FOLDER] : changes into the mount point MOUNT and, when
# given, into its folder FOLDER (created when missing). Neither may be or pass
# through a link.
medium_enter() {
  local mount=$1 folder=${2-}
  if ! cd -P -- "$mount" 2>/dev/null || [ "$(medium_cwd)" != "$mount" ]; then
    MEDIUM_ERROR="$mount is not a plain folder (a link?); nothing was written"
    return 1
  fi
  [ -n "$folder" ] || return 0
  # mkdir creates the name itself and fails on anything there, a link included.
  mkdir -- "$folder" 2>/dev/null
  if [ -L "$folder" ] || ! cd -P -- "$folder" 2>/dev/null || [ "$(medium_cwd)" != "$mount/$folder" ]; then
    MEDIUM_ERROR="refusing to write through a link on the medium: $mount/$folder is not a plain folder"
    return 1
  fi
}

# medium_vacant NAME : success when nothing has NAME in the current folder;
# a link there is refused (status 1), anything else is only taken (status 2).
medium_vacant() {
  if [ -L "$1" ]; then
    MEDIUM_ERROR="refusing to write through a link on the medium: $(medium_cwd)/$1"
    return 1
  fi
  [ -e "$1" ] && return 2
  return 0
}

# medium_create NAME : writes standard input into the new file NAME of the
# current folder and flushes it; fails when anything has that name already.
medium_create() {
  if ! dd of="$1" oflag=nofollow conv=excl,fsync status=none 2>/dev/null; then
    MEDIUM_ERROR="cannot create $(medium_cwd)/$1 on the medium"
    return 1
  fi
}

# medium_rename FROM TO : renames within the current folder; a link at TO is
# replaced, never followed.
medium_rename() {
  if ! mv -f -T -- "$1" "$2" 2>/dev/null; then
    MEDIUM_ERROR="cannot rename $1 to $2 on the medium"
    return 1
  fi
}
