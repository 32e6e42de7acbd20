# shellcheck shell=bash
# USB device control through usbguard, shared by the device-control scripts.
# Our settings live in /etc/usbguard/kestrum/; every change rebuilds our part of
# the rule file usbguard reads (between the two marker lines, at its top), in
# this order: the touch screen rule, then the rules of the current level (off:
# allow all; current: the devices attached when it was set; whitelist: block
# the blocked classes, allow the allowed ones). Under the two restricting levels
# the input devices attached now (any HID interface, touch screens too), the
# machine's built-in devices and every hub on their way stay allowed whatever
# the choice, and what no rule allows is blocked. usbguard takes the first
# rule that matches. The installation's own rules stay below ours, as written.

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
  local conf old
  conf=$(ks_path /etc/usbguard/usbguard-daemon.conf)
  old=$(ks_read_file "$conf") || return 1
  { [ -z "$old" ] || printf '%s\n' "$old"; } | awk -v key="$1" -v val="$2" '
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

KS_USB_BEGIN='# BEGIN Kestrum device control: the rules up to the END line are rewritten by it.'
KS_USB_END='# END Kestrum device control'
# The whole-file header of earlier versions, whose file was all ours.
KS_USB_OLD_HEADER='# Written by Kestrum device control; changes here are replaced.'

# ks_usb_site_rules -> the rule file without our part: the installation's rules.
ks_usb_site_rules() {
  local old
  old=$(ks_read_file "$KS_USB_RULES") || return 1
  [[ $old == "$KS_USB_OLD_HEADER"* ]] && return 0
  awk -v b="$KS_USB_BEGIN" -v e="$KS_USB_END" '$0 == b { skip = 1; next } skip && $0 == e { skip = 0; next } !skip' <<<"$old"
}

# ks_usb_rebuild -> writes our part of the usbguard rule file from our settings.
ks_usb_rebuild() {
  local class mode allowed='' blocked='' keep='' site
  mode=$(ks_usb_mode)
  site=$(ks_usb_site_rules) || return 1
  if [ "$mode" != off ]; then
    keep=$(ks_usb_keep_rules) || return 1
  fi
  for class in "${KS_USB_CLASSES[@]}"; do
    if ks_usb_class_allowed "$class"; then
      allowed+=" $(ks_usb_class_interfaces "$class")"
    else
      blocked+=" $(ks_usb_class_interfaces "$class")"
    fi
  done
  {
    printf '%s\n' "$KS_USB_BEGIN"
    [ -s "$KS_USB_DIR/touch.rule" ] && cat "$KS_USB_DIR/touch.rule"
    [ -n "$keep" ] && printf '%s\n' "$keep"
    case $mode in
      off) echo allow ;;
      current) cat "$KS_USB_DIR/current.rules" ;;
      whitelist)
        [ -n "$blocked" ] && echo "block with-interface one-of {$blocked }"
        [ -n "$allowed" ] && echo "allow with-interface one-of {$allowed }"
        ;;
    esac
    [ "$mode" = off ] || echo block
    printf '%s\n' "$KS_USB_END"
    [ -z "$site" ] || printf '%s\n' "$site"
  } | ks_write_file "$KS_USB_RULES" 0600
}

# ks_usb_keep_rules -> the rules, as usbguard generates them for the devices
# attached now, of every input device (an HID interface), every built-in one
# (hard-wired, the root hubs, and a Device-Tree board's on-board hubs) and every hub between those and the machine.
# A device's hub is the one whose hash is its parent-hash (usbguard names the
# port only of devices without a serial number); failing that, by port:
# "1-2.3" hangs on "1-2", "1-2" on root hub "usb1". A root hub is a hub whose
# parent is no USB device.
ks_usb_keep_rules() {
  local policy
  policy=$(usbguard generate-policy) || { ks_warn "usbguard generate-policy failed"; return 1; }
  awk '
    function attr(line, name) { return match(line, " " name " \"[^\"]*\"") ? substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4) : "" }
    function parent_port(p,   bus, rest) {
      if (p ~ /^usb/ || index(p, "-") == 0) return ""
      bus = substr(p, 1, index(p, "-") - 1); rest = substr(p, index(p, "-") + 1)
      return (rest ~ /\./) ? bus "-" substr(rest, 1, match(rest, /\.[^.]*$/) - 1) : "usb" bus
    }
    # up(i) -> the device index of the hub device i hangs on, 0 for none.
    function up(i,   pp) {
      if (phash[i] != "" && (phash[i] in byhash)) return byhash[phash[i]]
      pp = parent_port(port[i])
      return (pp != "" && (pp in byport)) ? byport[pp] : 0
    }
    /^allow / {
      n++; line[n] = $0
      hash[n] = attr($0, "hash"); phash[n] = attr($0, "parent-hash"); port[n] = attr($0, "via-port")
      if (hash[n] != "") byhash[hash[n]] = n
      if (port[n] != "") byport[port[n]] = n
      hub[n] = ($0 ~ /with-interface 09:00:/)
      if ($0 ~ /with-interface[^a-z]*[ {]03:/ || $0 ~ /with-connect-type "hardwired"/) want[n] = 1
      # Device-Tree boards describe no port connect type: an on-board hub
      # reports "unknown" and sits on a root hub port of its own.
      if (hub[n] && $0 ~ /with-connect-type "unknown"/ && port[n] ~ /^[0-9]+-[0-9]+$/) want[n] = 1
    }
    END {
      for (i = 1; i <= n; i++) if (hub[i] && up(i) == 0 && (phash[i] != "" || port[i] ~ /^usb/)) want[i] = 1
      for (i = 1; i <= n; i++) if (want[i]) { steps = 0; for (j = up(i); j > 0 && steps++ < 64; j = up(j)) want[j] = 1 }
      for (i = 1; i <= n; i++) if (want[i]) print line[i]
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
