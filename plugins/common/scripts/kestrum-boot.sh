# shellcheck shell=bash
# The boot chain of this device, and what can work on it. Sourced after
# kestrum-common.sh by the scripts of the features that live in the boot
# chain: the write filter (in an initramfs that update-initramfs builds), the
# boot logo (plymouth), hibernation (GRUB's kernel command line and the
# initramfs's resume hook) and the real-time kernel (a kernel package that
# only update-grub puts into the boot menu).
#
# Boot chains told apart:
#   grub      /boot/grub/grub.cfg and /etc/default/grub (x86 PCs)
#   extlinux  /boot/extlinux/extlinux.conf (NVIDIA Jetson, L4T)
#   u-boot    U-Boot's environment (fw_printenv) or a boot script (NXP boards)
# and whether the kernel starts with an initramfs that update-initramfs
# rebuilds ("initramfs-tools"), with another one (L4T's own /boot/initrd:
# "other") or without any ("none").

# ks_boot_loader -> grub, extlinux, u-boot or unknown.
ks_boot_loader() {
  if [ -e "$(ks_path /boot/extlinux/extlinux.conf)" ]; then
    echo extlinux
  elif [ -e "$(ks_path /boot/grub/grub.cfg)" ] && [ -e "$(ks_path /etc/default/grub)" ]; then
    echo grub
  elif [ -e "$(ks_path /boot/boot.scr)" ] || [ -e "$(ks_path /etc/fw_env.config)" ] || fw_printenv >/dev/null 2>&1; then
    echo u-boot
  else
    echo unknown
  fi
}

# ks_extlinux_initrd -> the initrd path of extlinux's default entry (empty: none).
ks_extlinux_initrd() {
  awk 'toupper($1) == "DEFAULT" { want = $2 }
    toupper($1) == "LABEL" { label = $2; if (first == "") first = $2 }
    toupper($1) == "INITRD" { initrd[label] = $2 }
    END { if (want == "") want = first; print initrd[want] }' "$(ks_path /boot/extlinux/extlinux.conf)"
}

# ks_boot_initrd -> initramfs-tools, other or none.
ks_boot_initrd() {
  local file
  case $(ks_boot_loader) in
    grub)
      command -v update-initramfs >/dev/null 2>&1 && echo initramfs-tools || echo other
      ;;
    extlinux)
      file=$(ks_extlinux_initrd)
      if [ -z "$file" ]; then
        echo none
      elif [[ ${file##*/} == initrd.img* ]] && command -v update-initramfs >/dev/null 2>&1; then
        # update-initramfs writes /boot/initrd.img-VERSION (and its link initrd.img).
        echo initramfs-tools
      else
        echo other
      fi
      ;;
    u-boot)
      # A board that loads an initrd names it in its boot script or environment.
      if grep -qsE 'initrd|ramdisk' "$(ks_path /boot/boot.scr)" ||
        { fw_printenv 2>/dev/null | grep -qE '^(initrd|ramdisk)[a-z_]*=.'; }; then
        command -v update-initramfs >/dev/null 2>&1 && echo initramfs-tools || echo other
      else
        echo none
      fi
      ;;
    *) echo none ;;
  esac
}

# ks_boot_unsupported FEATURE -> prints why FEATURE (writefilter, hibernation,
# realtime, bootlogo) cannot work on this boot chain, success when it cannot.
ks_boot_unsupported() {
  local loader initrd
  loader=$(ks_boot_loader)
  initrd=$(ks_boot_initrd)
  case $1 in
    writefilter)
      [ "$initrd" = initramfs-tools ] && return 1
      case $initrd in
        none) echo "the write filter needs an initramfs, and this device boots ($loader) without one" ;;
        *) echo "the write filter needs an initramfs that update-initramfs builds, and this device boots ($loader) with another one" ;;
      esac
      ;;
    bootlogo)
      # Plymouth shows the theme from the initramfs or, without one of
      # update-initramfs's, from the root file system once it is mounted.
      [ -d "$(ks_path /usr/share/plymouth/themes)" ] && return 1
      echo "no boot splash (plymouth) on this device"
      ;;
    hibernation)
      [ "$loader" = grub ] && [ "$initrd" = initramfs-tools ] && return 1
      echo "the device does not boot with GRUB and initramfs-tools ($loader), so hibernation cannot be set up"
      ;;
    realtime)
      [ "$loader" = grub ] && return 1
      echo "the device boots through $loader, which does not start a kernel installed from a package"
      ;;
    *)
      echo "no such boot feature: $1"
      ;;
  esac
}

# ks_initramfs_update -> rebuilds the initramfs of every installed kernel (the
# one booted next need not be the newest).
ks_initramfs_update() {
  update-initramfs -u -k all >/dev/null 2>&1
}

# Plymouth's default theme: Debian's plymouth has plymouth-set-default-theme;
# Ubuntu's does not and keeps the theme as the default.plymouth alternative
# (/usr/share/plymouth/themes/default.plymouth).
KS_PLYMOUTH_LINK=/usr/share/plymouth/themes/default.plymouth

# ks_plymouth_theme -> the name of the default theme (empty when none).
# Status 127 is the shell's "command not found".
ks_plymouth_theme() {
  local file theme rc
  theme=$(plymouth-set-default-theme 2>/dev/null)
  rc=$?
  if [ "$rc" -ne 127 ]; then
    printf '%s\n' "$theme"
    return 0
  fi
  file=$(update-alternatives --query default.plymouth 2>/dev/null | sed -n 's/^Value: //p')
  [ -n "$file" ] && basename "$file" .plymouth
}

# ks_plymouth_set THEME -> makes THEME (a folder of /usr/share/plymouth/themes)
# the default and rebuilds the initramfs when the boot chain loads one that
# update-initramfs builds (plymouth starts from the root file system otherwise).
ks_plymouth_set() {
  local file=/usr/share/plymouth/themes/$1/$1.plymouth
  local rc
  plymouth-set-default-theme "$1" >/dev/null 2>&1
  rc=$?
  if [ "$rc" -ne 127 ]; then
    [ "$rc" -eq 0 ] || return 1
  else
    [ -e "$(ks_path "$file")" ] || return 1
    if ! update-alternatives --list default.plymouth 2>/dev/null | grep -qxF "$file"; then
      update-alternatives --install "$KS_PLYMOUTH_LINK" default.plymouth "$file" 100 >/dev/null 2>&1 || return 1
    fi
    update-alternatives --set default.plymouth "$file" >/dev/null 2>&1 || return 1
  fi
  [ "$(ks_boot_initrd)" != initramfs-tools ] || ks_initramfs_update
}

# GRUB's settings: grub-mkconfig sources /etc/default/grub, then every
# /etc/default/grub.d/*.cfg in the shell's glob order (Ubuntu's cloud and OEM
# images set the kernel command line and the menu timeout there), so the last
# assignment of a key wins.

# ks_grub_files -> the settings files in the order grub-mkconfig reads them.
ks_grub_files() {
  local main
  main=$(ks_path /etc/default/grub)
  [ -e "$main" ] && printf '%s\n' "$main"
  LC_ALL=C compgen -G "$(ks_path /etc/default/grub.d)/*.cfg" | LC_ALL=C sort
}

# ks_grub_setting KEY -> the value of KEY the boot menu is generated with: the
# files sourced as grub-mkconfig sources them (a drop-in's "$KEY ..." builds
# on the value before it), in a shell of their own.
ks_grub_setting() {
  local files
  mapfile -t files < <(ks_grub_files)
  [ "${#files[@]}" -gt 0 ] || return 1
  # shellcheck disable=SC2016 # expanded by the inner shell
  env -i PATH="$PATH" LC_ALL=C bash --norc --noprofile -c '
    key=$1; shift
    for f in "$@"; do . "$f" >/dev/null 2>&1 || exit 1; done
    printf "%s\n" "${!key-}"' _ "$1" "${files[@]}"
}

# ks_grub_overridden KEY -> prints the drop-in that sets KEY over
# /etc/default/grub (one that does not build on "$KEY"), so that an edit of
# /etc/default/grub would change nothing; fails when there is none.
ks_grub_overridden() {
  local f last=''
  while read -r f; do
    [ "$f" = "$(ks_path /etc/default/grub)" ] && continue
    grep -qE "^[[:space:]]*(export[[:space:]]+)?$1=" "$f" || continue
    if grep -E "^[[:space:]]*(export[[:space:]]+)?$1=" "$f" | tail -1 | grep -qE "\\\$\{?$1\b"; then
      continue
    fi
    last=$f
  done < <(ks_grub_files)
  [ -n "$last" ] && printf '%s\n' "${last#"$(ks_path '')"}"
}

# ks_cmdline_pending WORD -> success when the boot menu passes WORD (the
# command line of GRUB's normal entry: GRUB_CMDLINE_LINUX then _DEFAULT).
ks_cmdline_pending() {
  local line
  line="$(ks_grub_setting GRUB_CMDLINE_LINUX) $(ks_grub_setting GRUB_CMDLINE_LINUX_DEFAULT)"
  [[ " $line " == *" $1 "* ]]
}

# ks_cmdline_running WORD -> success when the running kernel was started with WORD.
ks_cmdline_running() {
  local line
  line=$(cat "$(ks_path /proc/cmdline)" 2>/dev/null) || return 1
  [[ " $line " == *" $1 "* ]]
}

# ks_cmdline_state WORD -> active (in effect and set), pending (set, in effect
# after the restart), ending (in effect until the restart) or off.
ks_cmdline_state() {
  if ks_cmdline_pending "$1"; then
    ks_cmdline_running "$1" && echo active || echo pending
  else
    ks_cmdline_running "$1" && echo ending || echo off
  fi
}
