#!/usr/bin/env bats
# The arm64 build: its package holds only aarch64 programs whose libraries
# its dependencies provide, and its hub, agent with the feature libraries,
# genplug, log runner and kestrumctl, run under qemu-user on the simulated
# device, answer as the native build does.
# The cross build is KESTRUM_ARM64_BUILD (make test makes it: cross/build.sh).

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load ../../ctl/suite
load ../package/target

bats_require_minimum_version 1.5.0
# Every arm64 program is emulated, each request takes seconds.
BATS_TEST_TIMEOUT=900

setup_file() {
  ARM64_BUILD=${KESTRUM_ARM64_BUILD:-$BATS_TEST_DIRNAME/../../build/arm64}
  [ -f "$ARM64_BUILD/CMakeCache.txt" ] || fail "no arm64 build in $ARM64_BUILD (bash cross/build.sh BUILD_DIR UI_DIR)"
  [ -x "${KESTRUM_STAGE:-}/bin/kestrumctl" ] || fail "no staged native suite (KESTRUM_STAGE)"
  ARM64_SYSROOT=$(sed -nE 's/^KESTRUM_SYSROOT:[A-Z]+=(.*)$/\1/p' "$ARM64_BUILD/CMakeCache.txt")
  # The package as shipped: stripped, with its declared dependencies.
  DEB=$(KESTRUM_DEB_COMPRESSION=gzip KESTRUM_DEB_LEVEL=1 \
    bash "$BATS_TEST_DIRNAME/../../packaging/build-deb.sh" "$ARM64_BUILD" "$BATS_FILE_TMPDIR")
  ARM64_TREE=$BATS_FILE_TMPDIR/tree
  dpkg-deb -x "$DEB" "$ARM64_TREE"
  export ARM64_BUILD ARM64_SYSROOT DEB ARM64_TREE
}

# arm64_exec: aarch64 programs start through qemu-user (the kernel's binfmt
# handler) and find their libraries in the sysroot.
arm64_exec() {
  bash "$BATS_TEST_DIRNAME/../../cross/binfmt.sh"
  export QEMU_LD_PREFIX=$ARM64_SYSROOT
}

@test "the package is arm64: every program and library is aarch64 and needs only declared dependencies" {
  assert_equal "$(dpkg-deb -f "$DEB" Architecture)" arm64
  local depends f soname lib pkg provides count=0
  depends=$(dpkg-deb -f "$DEB" Depends | tr ',|' '\n' | sed -E 's/^ *([^ (]+).*/\1/' | sort -u)
  while IFS= read -r -d '' f; do
    [ "$(head -c4 "$f" | tr -d '\0')" = $'\x7fELF' ] || continue
    count=$((count + 1))
    run file -b "$f"
    assert_output --partial 'ARM aarch64'
    assert_equal "$(readelf -h "$f" | sed -nE 's/^ *Machine: *//p')" AArch64
    for soname in $(readelf -d "$f" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p'); do
      # Libraries the package brings itself need no dependency.
      [ -n "$(find "$ARM64_TREE" -name "$soname" -print -quit)" ] && continue
      lib=
      for dir in lib/aarch64-linux-gnu usr/lib/aarch64-linux-gnu lib; do
        [ -e "$ARM64_SYSROOT/$dir/$soname" ] && lib=$ARM64_SYSROOT/$dir/$soname && break
      done
      [ -n "$lib" ] || fail "${f#"$ARM64_TREE"} needs $soname, which no arm64 package has"
      pkg=$(dpkg-query --admindir="$ARM64_SYSROOT/.dpkg" -S "$lib" 2>/dev/null | sed -E 's/:.*//' | head -1)
      # The package, or a name it provides (libspdlog1.10 provides libspdlog1.10-fmt9).
      provides=$(dpkg-query --admindir="$ARM64_SYSROOT/.dpkg" -W -f='${Provides}' "$pkg" 2>/dev/null |
        tr ',' '\n' | sed -E 's/^ *([^ (]+).*/\1/')
      grep -qxF -e "$pkg" ${provides:+$(printf -- '-e %s ' $provides)} <<<"$depends" ||
        fail "${f#"$ARM64_TREE"} needs $soname from ${pkg:-no package}, not among the dependencies: $(paste -sd' ' <<<"$depends")"
    done
  done < <(find "$ARM64_TREE" -type f -print0)
  # The hub, agent, three feature libraries, genplug, log runner, launchers, console, client...
  [ "$count" -ge 8 ] || fail "only $count programs and libraries in the package"
}

@test "the arm64 package installs on Ubuntu 22.04 and Debian 12: dependencies in both archives, no symbol version above 22.04's runtimes" {
  run target_check "$ARM64_TREE"
  assert_output ''
  run debian_check arm64
  assert_output ''
}

# The requests, one a line: kestrumctl's arguments as the shell quotes them,
# then after " | " the jq filter that keeps what does not depend on the run
# (times, ports). The native suite and the arm64 suite answer each on the
# same simulated device.
requests() {
  cat <<'TABLE'
--json status | {plugins, versions, system}
--json get lockdown automaticlogon | .
--json get osrefinement notification | .
--json get osrefinement powermanagement | .
--json get lockdown all | .
--json set osrefinement crashscreen '{"crashscreen":{"state":false}}' | .
--json get osrefinement crashscreen | .
--json get nosuch all | .
--json tool stress cpu_stress run '{"cpu_count":1,"duration":2}' --wait | {result, state}
--json tool stress cpu_stress state | {result, state}
--json tool stress cpu_stress run '{"cpu_count":0}' | .
TABLE
}

# answers: each request's exit status and answer, one a line.
answers() {
  local line args filter out status
  while IFS= read -r line; do
    args=${line% | *}
    filter=${line##* | }
    local -a words
    eval "words=($args)"
    status=0
    # The JSON answer on standard output; a refusal, or a run's progress, on standard error.
    out=$(ctl "${words[@]}" 2>"$BATS_TEST_TMPDIR/stderr") || status=$?
    [ -n "$out" ] && out=$(jq -cS "$filter" <<<"$out")
    printf '%s => %s %s %s\n' "$args" "$status" "$out" "$(grep -v '^cpu_stress: passed after' "$BATS_TEST_TMPDIR/stderr")"
  done < <(requests)
}

teardown() { suite_stop; }

@test "the arm64 hub, agent, genplug and log runner answer the requests as the native build does" {
  export KESTRUM_SIM_MINUTE_S=1
  suite_start jetson-aarch64 "$BATS_TEST_TMPDIR/native"
  answers >"$BATS_TEST_TMPDIR/native.out"
  suite_stop

  arm64_exec
  KESTRUM_STAGE=$BATS_FILE_TMPDIR/stage
  cmake --install "$ARM64_BUILD" --prefix "$KESTRUM_STAGE" >/dev/null
  local program
  for program in hub/kestrum-hub plugins/osrefinement/agent plugins/genplug/genplug bin/kestrum_log_runner bin/kestrumctl; do
    readelf -h "$KESTRUM_STAGE/$program" | grep -q AArch64 || fail "$program is not an arm64 program"
  done
  suite_start jetson-aarch64 "$BATS_TEST_TMPDIR/arm64"
  answers >"$BATS_TEST_TMPDIR/arm64.out"
  suite_stop

  run diff "$BATS_TEST_TMPDIR/native.out" "$BATS_TEST_TMPDIR/arm64.out"
  assert_success
  # Both really answered: the device's state, a finished Toolbench run.
  grep -q '^--json get osrefinement crashscreen => 0 {"crashscreen"' "$BATS_TEST_TMPDIR/native.out"
  grep -q '"result":"passed"' "$BATS_TEST_TMPDIR/native.out"
}
