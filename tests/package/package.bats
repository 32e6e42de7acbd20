#!/usr/bin/env bats
# The Debian package of the build under test (build/asan in `make test`): its
# contents and control data, lintian, and an install into a throwaway root
# (dpkg --root, maintainer scripts run outside a chroot with DPKG_ROOT set),
# from which the daemon launcher starts the suite on the simulated device;
# then removal and purge.

bats_require_minimum_version 1.5.0
load ../../sim/testing
load target

PKG=$KESTRUM_TOP/packaging
PREFIX=usr/local/kestrum

setup_file() {
  local build=${KESTRUM_BUILD:-$KESTRUM_TOP/build/asan}
  KESTRUM_DEB_COMPRESSION=gzip KESTRUM_DEB_LEVEL=1 bash "$KESTRUM_TOP/packaging/build-deb.sh" "$build" "$BATS_FILE_TMPDIR" >"$BATS_FILE_TMPDIR/deb-path"
  # lintian takes a while over the big sanitizer build: it works while the
  # other tests run, and the last test reads its verdict.
  (
    lintian --fail-on error,warning "$(cat "$BATS_FILE_TMPDIR/deb-path")" >"$BATS_FILE_TMPDIR/lintian.out" 2>&1
    echo $? >"$BATS_FILE_TMPDIR/lintian.rc"
  ) 3>&- &
  echo $! >"$BATS_FILE_TMPDIR/lintian.pid"
}

teardown_file() {
  pkill -P "$(cat "$BATS_FILE_TMPDIR/lintian.pid")" 2>/dev/null || true
}

setup() {
  DEB=$(cat "$BATS_FILE_TMPDIR/deb-path")
  [ -s "$DEB" ]
}

teardown() {
  [ -n "${NOTIFY_PID:-}" ] && kill "$NOTIFY_PID" 2>/dev/null
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
  [ -n "${R:-}" ] || return 0
  # Whatever still runs from the throwaway root ends with the test.
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case $exe in "$R"/*) kill -KILL "${p#/proc/}" 2>/dev/null ;; esac
  done
  return 0
}

# field NAME -> a field of the package's control data.
field() { dpkg-deb -f "$DEB" "$1"; }

# device_packages KIND -> the packages of that kind in device-packages.txt.
device_packages() { sed -nE "s/^$1[[:space:]]+([^[:space:]#]+).*/\1/p" "$PKG/device-packages.txt"; }

@test "control data: architecture of this machine, every device package and library declared, config files kept" {
  [ "$(field Package)" = kestrum ]
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ]
  [[ $DEB == */kestrum_"$(field Version)"_"$(field Architecture)".deb ]]
  local depends recommends p
  depends=", $(field Depends),"
  recommends=", $(field Recommends),"
  for p in $(device_packages depends); do
    [[ $depends == *", $p"[,\ ]* ]] || fail "Depends lacks $p: $depends"
  done
  for p in $(device_packages recommends); do
    p=${p//|/ | }
    [[ $recommends == *", $p"[,\ ]* ]] || fail "Recommends lacks $p: $recommends"
  done
  # usbguard is only suggested: apt installs what is recommended, and its
  # package starts blocking USB devices as it installs.
  [ "$(field Suggests)" = usbguard ]
  [[ $recommends != *usbguard* ]] || fail "Recommends has usbguard: $recommends"
  # The programs' own libraries, found by dpkg-shlibdeps: the console's
  # webview, the launchers' YAML, the C library.
  for p in libwebkit2gtk-4.1-0 libyaml-cpp0.7 libc6; do
    [[ $depends == *", $p "* || $depends == *", $p,"* ]] || fail "Depends lacks $p: $depends"
  done
  dpkg-deb -e "$DEB" "$BATS_TEST_TMPDIR/control"
  # The settings an operator edits are conffiles; nothing else is.
  run cat "$BATS_TEST_TMPDIR/control/conffiles"
  for f in /etc/sudoers.d/kestrum /$PREFIX/config/app.yaml /$PREFIX/plugins/osrefinement/config/agent_config.json \
    /$PREFIX/plugins/osrefinement/config/log.json; do
    assert_line "$f"
  done
  run grep -vE "^/($PREFIX/(config|plugins/osrefinement/config)/[^/]+|etc/.+)\$" "$BATS_TEST_TMPDIR/control/conffiles"
  assert_output ''
  # The maintainer scripts are plain sh and shellcheck-clean.
  run shellcheck -s sh "$BATS_TEST_TMPDIR"/control/{preinst,postinst,prerm,postrm}
  assert_success
}

@test "contents: the install tree and the system files only, owned by root, nothing writable by others" {
  dpkg-deb -c "$DEB" >"$BATS_TEST_TMPDIR/list"
  # Every file is in the install tree or one of the system files it brings.
  run awk '$1 !~ /^d/ { p = $6; sub(/^\.\//, "", p); print p }' "$BATS_TEST_TMPDIR/list"
  local outside
  outside=$(grep -vE "^($PREFIX/.+|lib/systemd/system/kestrum\.service|etc/sudoers\.d/kestrum|usr/share/applications/kestrum\.desktop|usr/share/icons/hicolor/scalable/apps/kestrum\.svg|usr/share/polkit-1/actions/org\.kestrum\.console\.policy|usr/share/doc/kestrum/(copyright|changelog\.gz)|usr/share/lintian/overrides/kestrum|usr/bin/kestrumctl|usr/share/bash-completion/completions/kestrumctl)$" <<<"$output" || true)
  [ -z "$outside" ] || fail "files outside the intended folders: $outside"
  # The programs, the scripts and the on/off test unit the scripts install.
  for f in kestrumdeamon kestrumlauncher hub/kestrum-hub plugins/osrefinement/agent plugins/osrefinement/libosrefine.so \
    plugins/osrefinement/liblockdown.so plugins/osrefinement/libtoolbench.so plugins/genplug/genplug \
    bin/kestrum_log_runner bin/kestrum-console bin/kestrumctl lib/libshmshim.so console/console config/app.yaml \
    plugins/osrefinement/scripts/kestrum-common.sh plugins/scripts/get_systeminfo.sh; do
    grep -qE " \./$PREFIX/$f$" "$BATS_TEST_TMPDIR/list" || fail "$f is not in the package"
  done
  grep -qE " \./$PREFIX/plugins/osrefinement/scripts/.*/kestrum-onoff-test\.service$" "$BATS_TEST_TMPDIR/list"
  # Nothing a run writes: tokens, interface file, logs, locks.
  run grep -E '(hub\.token|interface\.yaml|\.log|\.lock|/eula)$' "$BATS_TEST_TMPDIR/list"
  assert_failure
  # Owners and modes.
  run awk '$2 != "root/root" || ($1 !~ /^l/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"))' "$BATS_TEST_TMPDIR/list"
  assert_output ''
  grep -qE '^-r--r----- root/root .* \./etc/sudoers\.d/kestrum$' "$BATS_TEST_TMPDIR/list"
  # The command-line client and its completion, linked where the PATH and bash look.
  grep -qE " \./usr/bin/kestrumctl -> \.\./local/kestrum/bin/kestrumctl$" "$BATS_TEST_TMPDIR/list"
  grep -qE " \./usr/share/bash-completion/completions/kestrumctl -> \.\./\.\./\.\./local/kestrum/share/bash-completion/completions/kestrumctl$" "$BATS_TEST_TMPDIR/list"
}

@test "rights: the sudoers rule parses and names only the scripts folders; the desktop entry and polkit action open the console wrapper" {
  dpkg-deb -x "$DEB" "$BATS_TEST_TMPDIR/x"
  local x=$BATS_TEST_TMPDIR/x
  run visudo -c -f "$x/etc/sudoers.d/kestrum"
  assert_success
  run grep -E '^[^#].*NOPASSWD' "$x/etc/sudoers.d/kestrum"
  assert_output 'root ALL = (ALL) NOPASSWD: KESTRUM_SCRIPTS'
  run xmllint --noout "$x/usr/share/polkit-1/actions/org.kestrum.console.policy"
  assert_success
  local exec_path
  exec_path=$(xmllint --xpath 'string(//annotate[@key="org.freedesktop.policykit.exec.path"])' \
    "$x/usr/share/polkit-1/actions/org.kestrum.console.policy")
  [ "$exec_path" = "/$PREFIX/bin/kestrum-console" ]
  [ -x "$x$exec_path" ]
  grep -qxF "Exec=$exec_path" "$x/usr/share/applications/kestrum.desktop"
}

@test "Ubuntu 22.04: every dependency and recommendation is in its archive, every linked library depended on, no symbol version above its runtimes'" {
  dpkg-deb -x "$DEB" "$BATS_TEST_TMPDIR/x"
  run target_check "$BATS_TEST_TMPDIR/x"
  assert_output ''
  # Neither name of Debian 12's spdlog and fmt libraries, nor usbguard, whose
  # installation alone would block every USB device plugged in later.
  run field Depends
  refute_output --regexp 'libspdlog|libfmt|usbguard'
}

@test "Ubuntu 22.04 check: a dependency its archive lacks, a library no dependency provides and a too new symbol version are each found" {
  # The package of this build with a Debian 12 library name added, checked
  # against a table that lacks zlib1g and holds an older C library.
  mkdir -p "$BATS_TEST_TMPDIR/pkg"
  dpkg-deb -R "$DEB" "$BATS_TEST_TMPDIR/pkg"
  sed -i -E 's/^(Depends: .*)$/\1, libfmt9 (>= 9.1.0+ds1)/' "$BATS_TEST_TMPDIR/pkg/DEBIAN/control"
  local deb=$BATS_TEST_TMPDIR/changed.deb
  dpkg-deb -Zgzip -z1 --build "$BATS_TEST_TMPDIR/pkg" "$deb" >/dev/null
  grep -v '^zlib1g ' "$TARGET_TABLE" | sed -E 's/GLIBC_2\.35/GLIBC_2.17/' >"$BATS_TEST_TMPDIR/table"
  DEB=$deb TARGET_TABLE=$BATS_TEST_TMPDIR/table run target_check "$BATS_TEST_TMPDIR/pkg"
  assert_line 'Depends: "libfmt9 (>= 9.1.0+ds1)" is not in Ubuntu 22.04 (packaging/ubuntu-22.04.txt)'
  assert_line --regexp '^Depends: "zlib1g( \(.*\))?" is not in Ubuntu 22.04'
  assert_line --regexp '^/usr/local/kestrum/.*: libz\.so\.1 is in no Ubuntu 22.04 package of the table$'
  assert_line --regexp '^/usr/local/kestrum/.*: needs GLIBC_2\.(1[89]|[2-9][0-9]), Ubuntu 22.04 has GLIBC_2\.17$'
}

@test "Debian 12: apt installs the package from Debian's archive with every dependency, and has a package for every recommendation" {
  run debian_check amd64
  assert_output ''
}

# dpkg_root ARGS... -> dpkg on the throwaway root $R; the device's other
# packages are not in its database, hence --force-depends.
dpkg_root() { dpkg --root="$R" --force-script-chrootless --force-depends "$@"; }

# tree -> every path of $R but dpkg's own database.
tree() { (cd "$R" && find . -path ./var/lib/dpkg -prune -o -print | sort); }

wait_for() {
  local _
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# plugins -> the plugin names the hub of the throwaway root lists.
plugins() {
  local port token
  port=$(sed -nE 's/^ +http_port: *([0-9]+).*/\1/p' "$R/$PREFIX/config/interface.yaml")
  token=$(cat "$R/$PREFIX/config/hub.token")
  curl -sf -H "X-Kestrum-Token: $token" "http://127.0.0.1:$port/api/v1/plugins/list" | jq -c '.plugins | sort'
}

all_plugins_listed() { [ "$(plugins)" = '["general","lockdown","osrefinement","toolbench"]' ]; }

@test "install into a throwaway root: the suite starts and reports ready, settings survive an upgrade, purge leaves nothing" {
  R=$BATS_TEST_TMPDIR/root
  # The folders of the service manager every device has (the unit's links
  # and deb-systemd-helper's record go there; they stay after a purge).
  mkdir -p "$R/var/lib/dpkg/info" "$R/var/lib/dpkg/updates" "$R/etc/systemd/system" "$R/var/lib/systemd"
  touch "$R/var/lib/dpkg/status"
  tree >"$BATS_TEST_TMPDIR/before"
  run dpkg_root -i "$DEB"
  assert_success
  local k=$R/$PREFIX
  [ -x "$k/kestrumdeamon" ] && [ -f "$R/lib/systemd/system/kestrum.service" ]
  # Enabled in that root as in an image build, so the device boots with it;
  # not started, as no service manager runs for that root.
  [ "$(readlink "$R/etc/systemd/system/multi-user.target.wants/kestrum.service")" = /lib/systemd/system/kestrum.service ]
  run pgrep -f "$R/"
  assert_failure
  # The unit as installed, starting the installed daemon launcher.
  sed "s|/$PREFIX/|$k/|g" "$R/lib/systemd/system/kestrum.service" >"$BATS_TEST_TMPDIR/kestrum.service"
  run systemd-analyze verify "$BATS_TEST_TMPDIR/kestrum.service"
  assert_success
  assert_output ''

  # An operator's setting (where the port search starts) survives an upgrade.
  local base=$((20000 + RANDOM % 30000))
  sed -i -E "s/^( +http_port:).*/\1 $base/; s/^( +websocket_port:).*/\1 $((base + 1))/" "$k/config/app.yaml"
  # A breakout key an earlier version kept beside the scripts moves to /etc/kestrum.
  echo '{"breakoutkey":"F8"}' >"$k/plugins/osrefinement/scripts/breakoutkey.json"
  run dpkg_root -i "$DEB"
  assert_success
  grep -qE "^ +http_port: $base$" "$k/config/app.yaml"
  assert_equal "$(jq -r .breakoutkey "$R/etc/kestrum/breakoutkey.json")" F8
  assert_equal "$(jq -r .breakoutkey "$k/plugins/osrefinement/scripts/breakoutkey.json")" Disable

  # The daemon launcher as the service manager starts it, on the simulator.
  sim_setup ubuntu-x86_64
  export NOTIFY_SOCKET=$BATS_TEST_TMPDIR/notify.sock
  python3 "$KESTRUM_TOP/launcher/testdata/notify_listen.py" "$NOTIFY_SOCKET" "$k/plugins/osrefinement/agent" \
    "$k/plugins/genplug/genplug" >"$BATS_TEST_TMPDIR/notify.out" 2>&1 3>&- &
  NOTIFY_PID=$!
  wait_for test -S "$NOTIFY_SOCKET"
  "$k/kestrumdeamon" >"$BATS_TEST_TMPDIR/daemon.out" 2>&1 3>&- &
  local daemon=$!
  wait_for grep -q 'genplug running=' "$BATS_TEST_TMPDIR/notify.out" || fail "no readiness: $(cat "$BATS_TEST_TMPDIR/daemon.out")"
  run cat "$BATS_TEST_TMPDIR/notify.out"
  assert_line READY=1
  assert_line "$k/plugins/osrefinement/agent running=True"
  assert_line "$k/plugins/genplug/genplug running=True"
  [ "$(stat -c %a "$k/config/hub.token")" = 600 ]
  wait_for all_plugins_listed || fail "plugins listed: $(plugins)"
  kill -TERM "$daemon"
  wait "$daemon"
  # An orderly stop leaves no port or token for a client to trust.
  [ ! -e "$k/config/interface.yaml" ] && [ ! -e "$k/config/hub.token" ]

  # Removal keeps the settings, purge takes everything the suite wrote too.
  run dpkg_root -r kestrum
  assert_success
  [ ! -e "$k/kestrumdeamon" ] && [ ! -e "$R/lib/systemd/system/kestrum.service" ]
  grep -qE "^ +http_port: $base$" "$k/config/app.yaml"
  [ -d "$k/log" ]
  run dpkg_root -P kestrum
  assert_success
  tree >"$BATS_TEST_TMPDIR/after"
  run diff "$BATS_TEST_TMPDIR/before" "$BATS_TEST_TMPDIR/after"
  assert_success
}

@test "the desktop entry's wrapper: pkexec for the desktop user, a clear message when it is refused or missing" {
  # A folder user nobody may reach.
  WORK=$(mktemp -d /tmp/kspkg.XXXXXX)
  chmod 755 "$WORK"
  dpkg-deb -x "$DEB" "$WORK/x"
  local wrapper=$WORK/x/$PREFIX/bin/kestrum-console bin=$WORK/bin
  mkdir -p "$bin"
  # pkexec as it answers when polkit does not authorize the caller (127) or
  # the password dialog was dismissed (126); it records what it was asked to run.
  printf '#!/bin/sh\necho "$*" >"%s/pkexec.args"\necho "Error executing command as another user: Not authorized" >&2\nexit "$PKEXEC_STATUS"\n' \
    "$bin" >"$bin/pkexec"
  chmod 755 "$bin/pkexec"
  chmod 777 "$bin"
  local code path expect
  while IFS='|' read -r code path expect; do
    [ "$code" = none ] && code=1
    run "-$code" setpriv --reuid nobody --regid nogroup --clear-groups env -i PATH="$path" PKEXEC_STATUS="$code" "$wrapper"
    assert_output --partial "$expect"
  done <<TABLE
127|$bin:/usr/bin:/bin|nobody may not change this device's configuration. Ask an administrator.
126|$bin:/usr/bin:/bin|an administrator's password is needed
none|/usr/bin:/bin|needs pkexec
TABLE
  [ "$(cat "$bin/pkexec.args")" = "$wrapper" ]
  # Root without a desktop user to act for.
  run env -i PATH=/usr/bin:/bin "$wrapper"
  assert_failure
  assert_output --partial "from the desktop user's session"
}

@test "lintian finds no error and no warning" {
  local _
  for _ in $(seq 2400); do
    [ -s "$BATS_FILE_TMPDIR/lintian.rc" ] && break
    sleep 0.1
  done
  run cat "$BATS_FILE_TMPDIR/lintian.out"
  refute_line --regexp '^[EW]: '
  [ "$(cat "$BATS_FILE_TMPDIR/lintian.rc")" = 0 ] || fail "lintian failed: $output"
}
