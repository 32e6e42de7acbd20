# shellcheck shell=bash
# USB device control through usbguard, shared by the device-control scripts.
# Our settings live in /etc/usbguard/kestrum/; every change rebuilds the one rule
# file usbguard reads, in this order: the touch screen rule, then the rules of
# the current level (off: allow all; current: the devices attached when it was
# set; whitelist: block the blocked classes, allow the allowed ones). usbguard
# takes the first rule that matches and blocks what no rule allows.

KS_USB_DIR=$(ks_path /etc/usbguard/kestrum)
KS_USB_RULES=$(ks_path /etc/usbguard/rules.conf)
KS_USB_CLASSES=(Keyboard Mouse Wireless_Keyboard_Mouse Audio Camera USB_Hub Printer USB_storage)

# ks_usb_class_interfaces CLASS -> the usbguard interface patterns of a class.
# usbguard takes "cc:ss:pp", "cc:ss:*" or "cc:*:*" only (a wildcard subclass
# needs a wildcard protocol), so keyboards and mice are the HID boot-interface
# subclass 01 with protocol 01 and 02; wireless receivers of both are of the same
# kind. Wireless keyboards and mice reach the machine through Bluetooth
# adapters (e0:01:01), not the rest of class e0 (RNDIS networking and others).
ks_usb_class_interfaces() {
  case $1 in
    Keyboard) echo '03:01:01' ;;
    Mouse) echo '03:01:02' ;;
    Wireless_Keyboard_Mouse) echo 'e0:01:01' ;;
    Audio) echo '01:*:*' ;;
    Camera) echo '0e:*:* 06:*:*' ;;
    USB_Hub) echo '09:*:*' ;;
    Printer) echo '07:*:*' ;;
    USB_storage) echo '08:*:*' ;;
    *) return 1 ;;
  esac
}

# ks_usb_daemon_set KEY VALUE -> one KEY=VALUE line of usbguard's own
# configuration (unquoted, as usbguard reads it), appended when absent.
ks_usb_daemon_set() {
  local conf
  conf=$(ks_path /etc/usbguard/usbguard-daemon.conf)
  { [ -e "$conf" ] && cat "$conf"; } | awk -v key="$1" -v val="$2" '
    index($0, key "=") == 1 { if (!done) print key "=" val; done = 1; next }
    { print }
    END { if (!done) print key "=" val }' | ks_write_file "$conf" "$(ks_mode_of "$conf" 0600)"
}

# ks_usb_mode -> off, current or whitelist.
ks_usb_mode() {
  local mode
  mode=$(cat "$KS_USB_DIR/mode" 2>/dev/null)
  case $mode in current | whitelist) echo "$mode" ;; *) echo off ;; esac
}

# ks_usb_class_allowed CLASS -> success unless the class is set to block.
ks_usb_class_allowed() {
  local verb=''
  read -r verb 2>/dev/null <"$KS_USB_DIR/classes/$1" || true
  [ "$verb" != block ]
}

# ks_usb_set FILE VALUE -> one setting file.
ks_usb_set() {
  printf '%s\n' "$2" | ks_write_file "$KS_USB_DIR/$1" 0600
}

# ks_usb_rebuild -> writes the usbguard rule file from our settings.
ks_usb_rebuild() {
  local class mode allowed='' blocked='' hubs=''
  mode=$(ks_usb_mode)
  # Blocking hubs must not cut off what sits behind the machine's own hubs.
  if [ "$mode" = whitelist ] && ! ks_usb_class_allowed USB_Hub; then
    hubs=$(ks_usb_onboard_hubs) || return 1
  fi
  for class in "${KS_USB_CLASSES[@]}"; do
    if ks_usb_class_allowed "$class"; then
      allowed+=" $(ks_usb_class_interfaces "$class")"
    else
      blocked+=" $(ks_usb_class_interfaces "$class")"
    fi
  done
  {
    echo "# Written by Kestrum device control; changes here are replaced."
    [ -s "$KS_USB_DIR/touch.rule" ] && cat "$KS_USB_DIR/touch.rule"
    case $mode in
      off) echo allow ;;
      current) cat "$KS_USB_DIR/current.rules" ;;
      whitelist)
        [ -n "$hubs" ] && printf '%s\n' "$hubs"
        [ -n "$blocked" ] && echo "block with-interface one-of {$blocked }"
        [ -n "$allowed" ] && echo "allow with-interface one-of {$allowed }"
        ;;
    esac
  } | ks_write_file "$KS_USB_RULES" 0600
}

# ks_usb_onboard_hubs -> rules allowing the hubs built into the machine (root
# hubs and hard-wired ones) as attached now, each by id and port. Device-Tree
# boards describe no port's connect type, so their on-board hubs report
# "unknown": such a hub on a root hub's own port counts as the board's.
ks_usb_onboard_hubs() {
  local policy
  policy=$(usbguard generate-policy) || { ks_warn "usbguard generate-policy failed"; return 1; }
  awk '/with-interface/ && / 09:00:/ && (/with-connect-type ""/ || /with-connect-type "hardwired"/ ||
      (/with-connect-type "unknown"/ && /via-port "[0-9]+-[0-9]+"/)) {
      id = ""; port = ""
      for (i = 1; i < NF; i++) { if ($i == "id") id = $(i + 1); if ($i == "via-port") port = $(i + 1) }
      if (id != "" && port != "") print "allow id " id " via-port " port " with-interface 09:00:*"
    }' <<<"$policy"
}

# ks_usb_locks_out_input -> success when the allow-list blocks both keyboards and
# mice while no touch screen rule allows the touch screen: nothing left to
# operate the machine with.
ks_usb_locks_out_input() {
  [ "$(ks_usb_mode)" = whitelist ] && ! ks_usb_class_allowed Keyboard && ! ks_usb_class_allowed Mouse &&
    [[ $(cat "$KS_USB_DIR/touch.rule" 2>/dev/null) != allow\ * ]]
}

# ks_usb_touch_id -> the vendor:product of the touch screen (from touch_ID.sh).
ks_usb_touch_id() {
  local id
  id=$(cat "$KS_USB_DIR/touch.id" 2>/dev/null)
  [[ $id =~ ^[0-9a-f]{4}:[0-9a-f]{4}$ ]] && echo "$id"
}

# ks_usb_ensure -> usbguard installed, on first use (we only recommend it). Its
# package generates a policy from the devices present when it finds no rule
# file, and starts the daemon, which then blocks every device plugged in
# later; our rules are in place before it installs, so that installing alone
# never blocks anything.
ks_usb_ensure() {
  ks_pkg_installed usbguard && return 0
  # Rules that need usbguard's view of the devices wait; allow all meanwhile.
  ks_usb_rebuild 2>/dev/null || echo allow | ks_write_file "$KS_USB_RULES" 0600 || return 1
  ks_pkg_ensure usbguard || { ks_warn "cannot install usbguard for device control"; return 1; }
  ks_usb_rebuild && systemctl restart usbguard.service >/dev/null 2>&1
}

# ks_usb_ours -> success when usbguard's rule file starts with our rules.
ks_usb_ours() {
  [[ $(head -1 "$KS_USB_RULES" 2>/dev/null) == "# "*"Kestrum device control"* ]]
}

# ks_usb_enforcing -> success when usbguard runs with rules that do not allow
# every device: a bare "allow" first allows all; anything else blocks at least
# what no rule names (the daemon's implicit target).
ks_usb_enforcing() {
  local first
  ks_pkg_installed usbguard && systemctl is-active --quiet usbguard.service || return 1
  first=$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$KS_USB_RULES" 2>/dev/null | head -1)
  [[ $first != allow ]]
}
