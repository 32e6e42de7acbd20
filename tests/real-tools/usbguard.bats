#!/usr/bin/env bats
# Every rule file the device-control scripts can write is accepted by
# usbguard's own rule parser (usbguard-rule-parser from Debian's usbguard).

load helper

setup() {
  PARSER=$(unpacked usbguard)/usr/bin/usbguard-rule-parser
  [ -x "$PARSER" ]
}

# parse FILE... -> each file through the real parser; fails naming the rejected ones.
parse() {
  local f bad=0
  for f in "$@"; do
    if ! "$PARSER" -f "$f" >"$f.parsed" 2>&1; then
      echo "rejected: $f" >&2
      cat "$f" "$f.parsed" >&2
      bad=1
    fi
  done
  return $bad
}

@test "the rules of every level, all 256 allow-list class choices and the touch rules parse" {
  # Every class choice on the desktop; the levels that read the attached devices on a Jetson too.
  for profile in ubuntu-x86_64 jetson-aarch64; do
    masks=255
    [ "$profile" = ubuntu-x86_64 ] || masks=0
    sim_setup "$profile"
    out=$BATS_TEST_TMPDIR/rules-$profile
    mkdir -p "$out"
    # One shell builds the rule file of every class choice, as the class scripts do.
    bash -c '
      source "$1/kestrum-common.sh"; source "$1/kestrum-usb.sh"; out=$2
      ks_usb_set mode whitelist
      mkdir -p "$KS_USB_DIR/classes"
      for mask in $(seq 0 "$3"); do
        for i in "${!KS_USB_CLASSES[@]}"; do
          verb=block; [ $(((mask >> i) & 1)) = 1 ] && verb=allow
          echo "$verb" >"$KS_USB_DIR/classes/${KS_USB_CLASSES[$i]}"
        done
        ks_usb_rebuild && cp "$KS_USB_RULES" "$out/whitelist-$mask.conf"
      done' _ "$SCRIPTS" "$out" "$masks"
    # The other levels and the touch rules, through their scripts.
    as_root currentdevices_ON.sh && cp "$ROOT/etc/usbguard/rules.conf" "$out/current.conf"
    as_root currentdevices_OFF.sh && cp "$ROOT/etc/usbguard/rules.conf" "$out/off.conf"
    if as_root touch_ID.sh >/dev/null 2>&1; then
      for verb in allow block; do
        as_root add_touch_rules.sh "$verb" >/dev/null && cp "$ROOT/etc/usbguard/rules.conf" "$out/touch-$verb.conf"
      done
    fi
    run ls "$out"
    [ "${#lines[@]}" -ge $((masks + 3)) ]
    # Each rule stands alone: the parser reads every distinct line of them all in one go.
    sort -u "$out"/*.conf >"$BATS_TEST_TMPDIR/all-$profile.conf"
    parse "$BATS_TEST_TMPDIR/all-$profile.conf"
    parse "$out/current.conf" "$out/off.conf"
  done
}

@test "the parser refuses what the simulator refuses" {
  printf 'allow with-interface one-of { 03:*:01 }\n' >"$BATS_TEST_TMPDIR/bad.conf"
  run parse "$BATS_TEST_TMPDIR/bad.conf"
  assert_failure
  run python3 "$KESTRUM_TOP/sim/lib/usbguard-rules.py" "$BATS_TEST_TMPDIR/bad.conf"
  assert_failure
}
