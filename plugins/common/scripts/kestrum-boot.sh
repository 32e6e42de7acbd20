# shellcheck shell=bash
# The boot chain of this device, and what can work on it. Sourced after
# kestrum-common.sh by the scripts of the features that live in the boot
# chain: the write filter and the boot logo (both in an initramfs that
# update-initramfs builds), hibernation (GRUB's kernel command line and the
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
    writefilter | bootlogo)
      [ "$initrd" = initramfs-tools ] && return 1
      local what="the write filter"
      [ "$1" = bootlogo ] && what="the boot logo"
      case $initrd in
        none) echo "$what needs an initramfs, and this device boots ($loader) without one" ;;
        *) echo "$what needs an initramfs that update-initramfs builds, and this device boots ($loader) with another one" ;;
      esac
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
