#!/usr/bin/env bash
# Sets the boot logo.
#   On 64-bit Arm: bootLogo_set.sh 1 IMAGE.png | 0   prints "true", or
#   "invalid logo" when IMAGE is not a readable PNG picture (4 MB at most).
#   Elsewhere: bootLogo_set.sh 1|0 switches the graphical boot splash.
set -u
# shellcheck source=plugins/common/scripts/kestrum-common.sh
source "$(dirname "$0")/kestrum-common.sh"

state=${1-} image=${2-}
ks_switch "$state" || { echo false; exit 2; }
# Boards whose image boots without plymouth (U-Boot and psplash) have no themes.
if [ ! -d "$(ks_path /usr/share/plymouth/themes)" ]; then
  echo "no boot splash (plymouth) on this device"
  exit 0
fi
if [ "$(uname -m)" != aarch64 ]; then
  # The splash is a kernel command line word, set through GRUB's settings.
  if [ ! -e "$(ks_path /etc/default/grub)" ]; then
    echo "the device does not boot with GRUB: the boot splash cannot be switched"
    exit 0
  fi
  if [ "$state" = 1 ]; then
    current=$(plymouth-set-default-theme 2>/dev/null)
    if [ "$current" = text ] || [ "$current" = details ] || [ "$current" = "$KS_LOGO_THEME" ]; then
      plymouth-set-default-theme -R bgrt >/dev/null 2>&1 || plymouth-set-default-theme -R spinner >/dev/null 2>&1
    fi
    ks_grub_cmdline_has splash || ks_grub_cmdline_edit ADD splash
  else
    ! ks_grub_cmdline_has splash || ks_grub_cmdline_edit DEL splash
  fi
  exit
fi
if [ "$state" = 0 ]; then
  plymouth-set-default-theme -R details >/dev/null 2>&1 && echo true || echo "cannot switch the boot logo off"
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
if plymouth-set-default-theme -R "$KS_LOGO_THEME" >/dev/null 2>&1; then
  echo true
else
  echo "cannot apply the boot logo"
fi
