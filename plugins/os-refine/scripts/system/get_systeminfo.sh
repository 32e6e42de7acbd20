#!/usr/bin/env bash
# Prints facts about the machine as records key=value# for the agent's system
# information: processor, memory (GB), platform, systemboottime and, on 64-bit Arm,
# modelname, cputemperature, serialnumber, softwareversion; elsewhere secureboot.
# The agent reads at most 255 characters.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# The agent waits for this script before the console can draw its first menu,
# and every process started costs more than the work itself: the records are
# read and cleaned with the shell's own means, without a process per record.

# clean TEXT [MAX] -> sets `cleaned` to TEXT without the record separators,
# quotes and control characters, outer spaces trimmed, at most MAX (40) characters.
clean() {
  local t=${1//[#=\"]/}
  t=${t//[$'\001'-$'\037']/}
  t=${t#"${t%%[! ]*}"}
  t=${t%"${t##*[! ]}"}
  cleaned=${t:0:${2:-40}}
}
# read_file FILE [SEP] -> sets `text` to the whole of FILE with its NUL bytes
# (device-tree strings end in one) removed, or replaced by the character SEP;
# empty when FILE cannot be read.
read_file() {
  local parts=()
  text=''
  [ -r "$1" ] || return 1
  mapfile -t -d '' parts <"$1"
  local IFS=${2-}
  text="${parts[*]}"
}
# last_line TEXT -> sets `line` to the last non-empty line of TEXT.
last_line() {
  local l
  line=''
  while IFS= read -r l || [ -n "$l" ]; do
    [ -n "$l" ] && line=$l
  done <<<"$1"
}
# Every path below is under the simulator's root when there is one; asked once.
root=$(ks_path '')
dt() { read_file "$root/proc/device-tree/$1"; }
out=''
record() {
  clean "$2" "${3:-40}"
  out+="$1=$cleaned#"
}

machine=$(uname -m)
record memory "$(awk '$1 == "MemTotal:" { kb = $2; exit } END { printf "%.1f", kb / 1048576 }' "$root/proc/meminfo")"
btime=''
while read -r name value _; do
  [ "$name" = btime ] && btime=$value
done 2>/dev/null <"$root/proc/stat"
if [ -n "$btime" ]; then
  printf -v boot '%(%Y-%m-%d %H:%M:%S)T' "$btime"
  record systemboottime "$boot"
fi
if [ "$machine" = aarch64 ]; then
  dt model
  model=$text
  # The last of the board's compatible strings names the system on chip.
  read_file "$root/proc/device-tree/compatible" $'\n'
  last_line "$text"
  soc=$line
  vendor=${soc%%,*}
  case $vendor in nvidia) vendor=NVIDIA ;; fsl | nxp) vendor=NXP ;; *) vendor=${vendor^^} ;; esac
  record processor "$vendor ${soc#*,}"
  record platform "$model"
  record modelname "$model"
  read_file "$root/sys/class/thermal/thermal_zone0/temp"
  temp=${text%$'\n'}
  [[ $temp =~ ^[0-9]+$ ]] && record cputemperature "$(awk '{ printf "%.1f", $1 / 1000 }' <<<"$temp")"
  dt serial-number
  record serialnumber "$text"
  if [ -r "$root/etc/nv_tegra_release" ]; then
    version=''
    while IFS= read -r l || [ -n "$l" ]; do
      [[ $l =~ ^#\ (R[0-9]+)\ \(release\),\ REVISION:\ ([0-9.]+) ]] &&
        version+="${version:+$'\n'}L4T ${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"
    done <"$root/etc/nv_tegra_release"
  else
    version=$(ks_conf_get "$root/etc/os-release" VERSION_ID)
  fi
  record softwareversion "$version"
else
  processor=''
  while IFS= read -r l; do
    [[ $l == "model name"* && $l == *:* ]] || continue
    l=${l#*:}
    l=${l#"${l%%[! ]*}"}
    processor=${l%%:*}
    break
  done <"$root/proc/cpuinfo"
  record processor "$processor" 64
  read_file "$root/sys/class/dmi/id/product_name"
  record platform "$text"
  sb=$root/sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c
  # The variable holds 4 attribute bytes, then 1 when secure boot is on.
  record secureboot "$(ks_bool [ "$(od -An -tu1 -j4 -N1 "$sb" 2>/dev/null | tr -d ' ')" = 1 ])"
fi
# Whole records only: drop the last ones until the text fits.
while [ ${#out} -gt 255 ]; do
  out=${out%#*#}#
done
printf '%s\n' "$out"
