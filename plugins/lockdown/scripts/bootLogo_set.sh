#!/usr/bin/env bash
# Sets the boot logo.
#   On 64-bit Arm: bootLogo_set.sh 1 IMAGE.png | 0   prints "true", or
#   "invalid logo" when IMAGE is not a readable PNG picture (4 MB at most).
#   Elsewhere: bootLogo_set.sh 1|0 switches the graphical boot splash.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"
# shellcheck source=plugins/common/scripts/kestrum-boot.sh
source "$(dirname "$0")/kestrum-boot.sh"

state=${1-} image=${2-}
ks_switch "$state" || { echo false; exit 2; }
# Boards whose image boots without plymouth (U-Boot and psplash) have no themes.
if why=$(ks_boot_unsupported bootlogo); then
  echo "$why"
  exit 0
fi
if [ "$(uname -m)" != aarch64 ]; then
  # The splash is a kernel command line word, set through GRUB's settings.
  if [ ! -e "$(ks_path /etc/default/grub)" ]; then
    echo "the device does not boot with GRUB: the boot splash cannot be switched"
    exit 0
  fi
  wanted() { if [ "$state" = 1 ]; then ks_cmdline_pending splash; else ! ks_cmdline_pending splash; fi; }
  # A drop-in of /etc/default/grub.d that sets the command line outright
  # decides it; an edit of /etc/default/grub would change nothing.
  if ! wanted && file=$(ks_grub_overridden GRUB_CMDLINE_LINUX_DEFAULT); then
    echo "the kernel command line is set in $file, which overrides /etc/default/grub"
    exit 0
  fi
  if [ "$state" = 1 ]; then
    current=$(ks_plymouth_theme)
    if [ -z "$current" ] || [ "$current" = text ] || [ "$current" = details ] || [ "$current" = "$KS_LOGO_THEME" ]; then
      ks_plymouth_set bgrt || ks_plymouth_set spinner
    fi
  fi
  wanted && exit 0
  if [ "$state" = 1 ]; then ks_grub_cmdline_edit ADD splash; else ks_grub_cmdline_edit DEL splash; fi || exit 1
  wanted || echo "splash stays on the kernel command line: GRUB_CMDLINE_LINUX holds it"
  exit 0
fi
if [ "$state" = 0 ]; then
  ks_plymouth_set details && echo true || echo "cannot switch the boot logo off"
  exit 0
fi
# The picture is named by the operator; only a PNG file inside the device tree is taken.
root=$(realpath -m "$(ks_path /)")
file=$(realpath -e "$(ks_path "$image")" 2>/dev/null)
if [[ $image != /* || -z $file || ($root != / && $file != "$root"/*) ]] || [ ! -f "$file" ] || [ ! -r "$file" ] ||
  [ "$(stat -c %s "$file")" -gt 4194304 ] || [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  echo "invalid logo"
  exit 0
fi
dir=$(ks_path "$KS_LOGO_DIR")
if ! { mkdir -p "$dir" && ks_write_file "$dir/logo.png" <"$file"; }; then
  echo "cannot store the logo"
  exit 0
fi
printf '[Plymouth Theme]\nName=Kestrum logo\nDescription=The logo chosen in Kestrum\nModuleName=script\n\n[script]\nImageDir=%s\nScriptFile=%s/%s.script\n' \
  "$KS_LOGO_DIR" "$KS_LOGO_DIR" "$KS_LOGO_THEME" | ks_write_file "$dir/$KS_LOGO_THEME.plymouth"
cat <<'SCRIPT' | ks_write_file "$dir/$KS_LOGO_THEME.script"
Window.SetBackgroundTopColor(0, 0, 0);
Window.SetBackgroundBottomColor(0, 0, 0);
logo.image = Image("logo.png");
logo.sprite = Sprite(logo.image);
logo.sprite.SetX(Window.GetX() + Window.GetWidth() / 2 - logo.image.GetWidth() / 2);
logo.sprite.SetY(Window.GetY() + Window.GetHeight() / 2 - logo.image.GetHeight() / 2);
SCRIPT
if ks_plymouth_set "$KS_LOGO_THEME"; then
  echo true
else
  echo "cannot apply the boot logo"
fi
