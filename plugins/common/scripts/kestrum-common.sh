# shellcheck shell=bash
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
  local s=$1 out='' c i code
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      '"') out+='\"' ;;
      \\) out+="\\\\" ;;
      $'\n') out+='\n' ;;
      $'\r') out+='\r' ;;
      $'\t') out+='\t' ;;
      *)
        printf -v code '%d' "'$c"
        if [ "$code" -ge 0 ] && [ "$code" -lt 32 ]; then
          printf -v c '\\u%04x' "$code"
        fi
        out+=$c
        ;;
    esac
  done
  printf '"%s"' "$out"
}
