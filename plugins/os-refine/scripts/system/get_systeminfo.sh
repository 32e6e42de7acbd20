#!/usr/bin/env bash
# Prints facts about the machine as records key=value# for the agent's system
# information: processor, memory (GB), platform, systemboottime and, on 64-bit Arm,
# modelname, cputemperature, serialnumber, softwareversion; elsewhere secureboot.
# The agent reads at most 255 characters.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

# clean TEXT [MAX] -> TEXT without the record separators and quotes, at most MAX
# (40) characters.
clean() {
  local t=${1//[#=\"]/}
  t=$(printf '%s' "$t" | tr -d '\000-\037' | sed 's/^ *//; s/ *$//')
  printf '%s' "${t:0:${2:-40}}"
}
dt() { tr -d '\000' <"$(ks_path "/proc/device-tree/$1")" 2>/dev/null; }
out=''
record() { out+="$1=$(clean "$2" "${3:-40}")#"; }

machine=$(uname -m)
record memory "$(awk '{ printf "%.1f", $1 / 1048576 }' <<<"$(ks_mem_kb)")"
btime=$(awk '$1 == "btime" { print $2 }' "$(ks_path /proc/stat)" 2>/dev/null)
[ -n "$btime" ] && record systemboottime "$(date -d "@$btime" '+%Y-%m-%d %H:%M:%S')"
if [ "$machine" = aarch64 ]; then
  model=$(dt model)
  soc=$(tr '\000' '\n' <"$(ks_path /proc/device-tree/compatible)" 2>/dev/null | grep -v '^$' | tail -n 1)
  vendor=${soc%%,*}
  case $vendor in nvidia) vendor=NVIDIA ;; fsl | nxp) vendor=NXP ;; *) vendor=${vendor^^} ;; esac
  record processor "$vendor ${soc#*,}"
  record platform "$model"
  record modelname "$model"
  temp=$(cat "$(ks_path /sys/class/thermal/thermal_zone0/temp)" 2>/dev/null)
  [[ $temp =~ ^[0-9]+$ ]] && record cputemperature "$(awk '{ printf "%.1f", $1 / 1000 }' <<<"$temp")"
  record serialnumber "$(dt serial-number)"
  if [ -r "$(ks_path /etc/nv_tegra_release)" ]; then
    version=$(sed -nE 's/^# (R[0-9]+) \(release\), REVISION: ([0-9.]+).*/L4T \1.\2/p' "$(ks_path /etc/nv_tegra_release)")
  else
    version=$(ks_conf_get "$(ks_path /etc/os-release)" VERSION_ID)
  fi
  record softwareversion "$version"
else
  record processor "$(awk -F': *' '$1 ~ /^model name/ { print $2; exit }' "$(ks_path /proc/cpuinfo)")" 64
  record platform "$(cat "$(ks_path /sys/class/dmi/id/product_name)" 2>/dev/null)"
  sb=$(ks_path /sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c)
  # The variable holds 4 attribute bytes, then 1 when secure boot is on.
  record secureboot "$(ks_bool [ "$(od -An -tu1 -j4 -N1 "$sb" 2>/dev/null | tr -d ' ')" = 1 ])"
fi
# Whole records only: drop the last ones until the text fits.
while [ ${#out} -gt 255 ]; do
  out=${out%#*#}#
done
printf '%s\n' "$out"
