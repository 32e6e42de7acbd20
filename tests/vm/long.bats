#!/usr/bin/env bats
# The virtual device's longer single-boot scenarios (`make test-device`): an
# image built with the package in its chroot, and the emulated keyboard behind
# a hub through every allow-list choice of real usbguard. Like vm.bats, the
# package is installed once first.
# One test alone: KESTRUM_BUILD=build/asan bats -f 'NAME' tests/vm/long.bats

bats_require_minimum_version 1.5.0
load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load device

# One boot holds several checks, each waiting on an emulated processor.
BATS_TEST_TIMEOUT=900

@test "an image built with the package installed in its chroot boots with the service active" {
  local img=$BATS_TEST_TMPDIR/chroot.img mnt=$BATS_TEST_TMPDIR/root
  # As a device maker builds an image: the package installed into the root
  # file system from outside, with no service manager running it.
  cp --sparse=always "$IMAGE/disk.img" "$img"
  mkdir -p "$mnt"
  mount -o loop "$img" "$mnt"
  mount --bind /dev "$mnt/dev" && mount -t proc proc "$mnt/proc"
  cp "$BATS_FILE_TMPDIR"/deb/kestrum_*.deb "$mnt/tmp/kestrum.deb"
  # shellcheck disable=SC2016 # expanded in the image's shell
  run chroot "$mnt" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/kestrum.deb &&
    rm /tmp/kestrum.deb && echo "enabled: $(systemctl is-enabled kestrum.service)"'
  umount "$mnt/proc" "$mnt/dev" "$mnt"
  assert_success
  assert_line "enabled: enabled"
  qemu-img create -q -f qcow2 -b "$img" -F raw "$disk"
  boot '. /mnt/host/lib.sh
        set -e
        suite_ready
        echo "active: $(systemctl is-active kestrum.service)"
        echo "plugins: $(plugins)"'
  run result 1
  assert_success
  assert_line "active: active"
  assert_line 'plugins: ["general","lockdown","osrefinement","toolbench"]'
}

@test "real usbguard keeps the emulated keyboard and the hub it sits behind through every allow-list choice" {
  boot '. /mnt/host/lib.sh
        set -e
        suite_ready
        classes="Keyboard Mouse Wireless_Keyboard_Mouse Audio Camera USB_Hub Printer USB_storage"
        # body MASK -> an allow-list request: bit i allows the i-th class.
        body() {
          local i=0 c list=""
          for c in $classes; do
            if [ $((($1 >> i) & 1)) = 1 ]; then v=true; else v=false; fi
            list="$list${list:+,}\"$c\":$v"; i=$((i + 1))
          done
          printf "{\"currentdevices\":{\"state\":true},\"whitelist\":{\"state\":true,\"list\":{%s}}}" "$list"
        }
        devices() { usbguard list-devices | sed -E "s/^[0-9]+: ([a-z]+) id [0-9a-f:]+ .* name \"([^\"]*)\".*/\1 \2/" | sort | tr "\n" ","; }
        # authorized NAME -> the kernel lets the USB device of that product name work.
        authorized() {
          for d in /sys/bus/usb/devices/*; do
            [ "$(cat "$d/product" 2>/dev/null)" = "$1" ] && [ "$(cat "$d/authorized")" = 1 ] && return 0
          done
          return 1
        }
        keyboard() { authorized "QEMU USB Keyboard" && authorized "QEMU USB Hub"; }
        # usbguard as Debian installs it blocks the hub, and so the keyboard, at
        # boot; with control off both are attached, as on a device in use.
        kestrumctl set osrefinement devicecontrol "{\"currentdevices\":{\"state\":false},\"whitelist\":{\"state\":false}}" >/dev/null
        wait_until 60 keyboard
        for mask in 0 254 223 255; do
          kestrumctl set osrefinement devicecontrol "$(body $mask)" >/dev/null
          wait_until 60 keyboard || { echo "mask $mask: $(devices)"; cat /etc/usbguard/rules.conf; exit 1; }
          echo "mask $mask: $(devices)"
        done'  \
    -device qemu-xhci,id=xhci -device usb-hub,bus=xhci.0,port=1 -device usb-kbd,bus=xhci.0,port=1.1
  run result 1
  assert_success
  for mask in 0 254 223 255; do
    assert_line --regexp "^mask $mask: .*allow QEMU USB Hub.*allow QEMU USB Keyboard"
    refute_line --regexp "^mask $mask: .*block QEMU USB (Hub|Keyboard)"
  done
}
