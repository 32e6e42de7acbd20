#!/usr/bin/env bash
# Log size settings of the tools' runs, kept in the settings file that every
# log runner call reads (sizes in MB).
# Actions: state (with what each tool's logs take), run {"file_max_mb","total_max_mb","keep_free_mb"}.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

# The saved sizes over the defaults.
current_settings() {
  jq -c --argjson f "$TB_DEFAULT_FILE_MAX_MB" --argjson t "$TB_DEFAULT_TOTAL_MAX_MB" \
    --argjson k "$TB_DEFAULT_KEEP_FREE_MB" \
    '{file_max_mb: $f, total_max_mb: $t, keep_free_mb: $k} + (if type == "object" then . else {} end)
     | {file_max_mb, total_max_mb, keep_free_mb}' "$TB_SETTINGS" 2>/dev/null ||
    printf '{"file_max_mb":%d,"total_max_mb":%d,"keep_free_mb":%d}' \
      "$TB_DEFAULT_FILE_MAX_MB" "$TB_DEFAULT_TOTAL_MAX_MB" "$TB_DEFAULT_KEEP_FREE_MB"
}

# log_usage -> {"usage": {TOOL: {"bytes", "rotated_pieces", "archives"}}}: the
# bytes of every file under each tool's folder of the log root, and its history
# pieces (named SEQUENCE-... in a "history" folder): rotated logs (.log) and run
# archives (.tar), compressed or not.
log_usage() {
  { [ -d "$TB_LOG_ROOT" ] && find "$TB_LOG_ROOT" -mindepth 2 -type f -printf '%s\t%P\n' 2>/dev/null; } |
    awk -F '\t' '
      {
        n = split($2, part, "/"); tool = part[1]
        # Tools have safe names; anything else under the root is not a tool.
        if (tool !~ /^[A-Za-z0-9_-]+$/) next
        bytes[tool] += $1
        name = part[n]; sub(/\.(zst|gz)$/, "", name)
        if (n >= 3 && part[n - 1] == "history" && name ~ /^[0-9]+-/) {
          if (name ~ /\.log$/) pieces[tool]++
          else if (name ~ /\.tar$/) archives[tool]++
        }
      }
      END { for (tool in bytes) printf "%s\t%d\t%d\t%d\n", tool, bytes[tool], pieces[tool], archives[tool] }' |
    jq -Rnc '[inputs | split("\t") | {key: .[0], value: {bytes: (.[1] | tonumber),
      rotated_pieces: (.[2] | tonumber), archives: (.[3] | tonumber)}}] | {usage: from_entries}'
}

save_settings() {
  local request=$1 file total keep tmp=$TB_SETTINGS.tmp.$$
  if ! file=$(tb_param_uint "$request" file_max_mb 1 1048576) ||
    ! total=$(tb_param_uint "$request" total_max_mb 1 16777216) ||
    ! keep=$(tb_param_uint "$request" keep_free_mb 1 16777216); then
    tb_refuse 400 "log sizes must be whole numbers of MB, at least 1"
    return
  fi
  # Replaced whole: a runner re-reading it never sees half a file.
  if ! mkdir -p "$TB_VAR" ||
    ! printf '{"file_max_mb":%d,"total_max_mb":%d,"keep_free_mb":%d}\n' "$file" "$total" "$keep" >"$tmp" ||
    ! mv -f "$tmp" "$TB_SETTINGS"; then
    rm -f "$tmp"
    tb_refuse 500 "cannot write $TB_SETTINGS"
    return
  fi
  current_settings | jq -c '. + {status: 200, result: "passed", message: "log settings saved"}'
}

case ${1-} in
  state) jq -nc --argjson settings "$(current_settings)" --argjson usage "$(log_usage)" \
    '$settings + $usage + {status: 200, result: "passed"}' ;;
  run) save_settings "${2-}" ;;
  *) tb_refuse 404 "unknown action: ${1-}" ;;
esac
