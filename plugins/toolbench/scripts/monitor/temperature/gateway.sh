#!/usr/bin/env bash
# Temperature monitor: every thermal zone with its passive/hot trip point as
# the warning and its critical trip point as the critical limit. Action: state.
set -u
# shellcheck source-path=SCRIPTDIR
# shellcheck source=../../toolbench-gateway.sh
. "$(dirname "$0")/../../toolbench-gateway.sh"

[ "${1-}" = state ] || { tb_refuse 404 "unknown action: ${1-}"; exit 0; }

# Lines: "zone ID TYPE TEMP", then "trip ID KIND TEMP" for each trip point.
lines=
for zone in "$(ks_path /sys/class/thermal)"/thermal_zone*; do
  [ -r "$zone/temp" ] || continue
  id=${zone##*/} type=$id temp=
  [ -r "$zone/type" ] && read -r type <"$zone/type"
  read -r temp <"$zone/temp" 2>/dev/null || continue
  lines+="zone $id ${type// /_} ${temp:-0}"$'\n'
  for trip in "$zone"/trip_point_*_type; do
    [ -r "$trip" ] || continue
    read -r kind <"$trip"
    read -r trip_temp <"${trip%_type}_temp" 2>/dev/null || continue
    lines+="trip $id $kind $trip_temp"$'\n'
  done
done

printf '%s' "$lines" | awk '
  $1 == "zone" { n++; id[n] = $2; label[n] = $3; temp[n] = $4 / 1000; idx[$2] = n; next }
  $1 == "trip" {
    i = idx[$2]; v = $4 / 1000
    if (($3 == "passive" || $3 == "hot") && (!(i in warn) || v < warn[i])) warn[i] = v
    if ($3 == "critical" && (!(i in crit) || v < crit[i])) crit[i] = v
  }
  function num(a, i) { return (i in a) ? sprintf("%.1f", a[i]) : "null" }
  END {
    printf "{\"status\":200,\"sensors\":["
    for (i = 1; i <= n; i++) {
      status = "normal"
      if ((i in crit) && temp[i] >= crit[i]) status = "critical"
      else if ((i in warn) && temp[i] >= warn[i]) status = "warning"
      gsub(/["\\]/, "", label[i])
      printf "%s{\"id\":\"%s\",\"label\":\"%s\",\"status\":\"%s\",\"temperature_c\":%.1f,\"warning_c\":%s,\"critical_c\":%s}",
        (i > 1 ? "," : ""), id[i], label[i], status, temp[i], num(warn, i), num(crit, i)
    }
    print "]}"
  }'
