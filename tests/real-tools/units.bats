#!/usr/bin/env bats
# The systemd units the package and the scripts install, checked by
# systemd-analyze verify; and the on/off test's boot hook run by a real
# service manager (systemd as the first process of namespaces made for the
# test, its cgroups in a branch of their own that is removed afterwards).

load helper

setup() {
  WORK=$(scratch)
}

teardown() {
  [ -n "${MANAGER:-}" ] && kill -KILL "$MANAGER" 2>/dev/null
  [ -n "${UNSHARE:-}" ] && wait "$UNSHARE" 2>/dev/null
  # The branch empties once the killed processes are gone.
  for _ in $(seq 100); do
    [ -n "${CGROUP:-}" ] && [ -d "$CGROUP" ] || break
    find "$CGROUP" -depth -type d -exec rmdir {} + 2>/dev/null
    sleep 0.05
  done
  rm -rf "${WORK:?}"
}

ONOFF_UNIT=$KESTRUM_TOP/packaging/systemd/kestrum-onoff-test.service

# verify UNIT... -> systemd-analyze verify, which must say nothing at all.
verify() {
  run systemd-analyze verify "$@"
  assert_success
  assert_output ''
}

@test "every unit of the package and of the scripts passes systemd-analyze verify" {
  printf '#!/bin/sh\n' >"$WORK/kestrumdeamon" && chmod +x "$WORK/kestrumdeamon"
  sed "s|/usr/local/kestrum/kestrumdeamon|$WORK/kestrumdeamon|" "$KESTRUM_TOP/packaging/systemd/kestrum.service" \
    >"$WORK/kestrum.service"
  verify "$WORK/kestrum.service"
  # The units the scripts write, as they write them.
  sed "s|@BOOT_SCRIPT@|$KESTRUM_TOP/plugins/toolbench/scripts/power/onoff_test/boot.sh|" "$ONOFF_UNIT" \
    >"$WORK/kestrum-onoff-test.service"
  verify "$WORK/kestrum-onoff-test.service"
  sim_setup nxp-aarch64
  run as_root set_uart_mode.sh 'ttymxc1=RS485#'
  assert_output true
  verify "$ROOT/etc/systemd/system/kestrum-uart.service"
}

# boot_with UNIT_FILE -> (not through "run": teardown stops what it starts)
# boots a service manager whose only job is the unit
# (as kestrum-onoff-test.service, with a boot hook that leaves a countdown
# behind as boot.sh does); succeeds when the countdown finishes after the hook
# has ended.
boot_with() {
  local units=$WORK/units
  mkdir -p "$units"
  cat >"$WORK/hook.sh" <<EOF
#!/bin/sh
setsid sh -c 'sleep 2; touch "$WORK/countdown-finished"' </dev/null >/dev/null 2>&1 &
touch "$WORK/hook-ended"
EOF
  chmod +x "$WORK/hook.sh"
  sed "s|@BOOT_SCRIPT@|$WORK/hook.sh|" "$1" >"$units/kestrum-onoff-test.service"
  printf '[Unit]\nDescription=test boot\nWants=kestrum-onoff-test.service\n' >"$units/default.target"
  printf '[Unit]\nDescription=test\n' >"$units/multi-user.target"
  cp "$units/multi-user.target" "$units/sysinit.target"
  cp "$units/multi-user.target" "$units/basic.target"
  cp "$units/multi-user.target" "$units/shutdown.target"
  # A cgroup branch of the test's own, which the manager sees as its root.
  CGROUP=/sys/fs/cgroup/unified/kestrum-test-$$-$BATS_TEST_NUMBER
  [ -d /sys/fs/cgroup/unified ] || CGROUP=/sys/fs/cgroup/kestrum-test-$$-$BATS_TEST_NUMBER
  mkdir "$CGROUP"
  cat >"$WORK/boot.sh" <<EOF
echo \$\$ >"$CGROUP/cgroup.procs"
exec unshare --cgroup --pid --fork --mount --mount-proc --propagation private sh -c '
  mount -t tmpfs tmpfs /run && mkdir -p /run/systemd
  umount -R /sys/fs/cgroup 2>/dev/null; mount -t cgroup2 none /sys/fs/cgroup
  SYSTEMD_UNIT_PATH="$units" container=kestrum-test exec /lib/systemd/systemd --system --log-target=null'
EOF
  bash "$WORK/boot.sh" >"$WORK/manager.log" 2>&1 &
  UNSHARE=$!
  for _ in $(seq 200); do
    # unshare's child, the first process of the new namespaces, is the manager.
    MANAGER=$(pgrep -P "$UNSHARE" 2>/dev/null | head -n 1)
    [ -e "$WORK/hook-ended" ] && break
    sleep 0.05
  done
  [ -e "$WORK/hook-ended" ] || { cat "$WORK/manager.log" >&2; fail "the service manager did not run the hook"; }
  for _ in $(seq 100); do
    [ -e "$WORK/countdown-finished" ] && return 0
    sleep 0.05
  done
  return 1
}

@test "the on/off boot hook's countdown outlives the hook under a real service manager" {
  [ -x /lib/systemd/systemd ] && command -v unshare >/dev/null
  boot_with "$ONOFF_UNIT" || fail "the countdown did not outlive the hook"
}

@test "a plain oneshot unit kills what its hook leaves behind (the check can fail)" {
  grep -v -e '^RemainAfterExit=' -e '^KillMode=' "$ONOFF_UNIT" >"$WORK/plain.service"
  if boot_with "$WORK/plain.service"; then fail "the countdown outlived a plain oneshot hook"; fi
}
