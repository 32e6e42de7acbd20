#!/usr/bin/env bats
# The kestrum.device collection with Debian's ansible-core against the staged
# suite on simulated devices: a local connection, one desktop for the file and
# a second one for the snapshot round trip.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load ../../ctl/suite
load ansible

bats_require_minimum_version 1.5.0

setup_file() {
  [ -x "${KESTRUM_STAGE:-}/bin/kestrumctl" ] || skip "no staged kestrumctl"
  command -v ansible-playbook >/dev/null || skip "no ansible-core"
  export KESTRUM_SIM_PACKAGE_S=1 KESTRUM_SIM_MINUTE_S=1
  suite_start ubuntu-x86_64 "$BATS_FILE_TMPDIR/a"
  export SHARED_SUITE=$SUITE_DIR SHARED_ROOT=$SUITE_ROOT
  ansible_env "$BATS_FILE_TMPDIR/ansible"
  # Reading the state settles what a first reading sets up (menu entries), so
  # that a later fingerprint shows only what a play changed.
  ctl get osrefinement all >/dev/null
}

teardown() {
  if [ -n "${SUITE_DIR:-}" ] && [ "$SUITE_DIR" != "${SHARED_SUITE:-}" ]; then suite_stop; fi
}

teardown_file() { suite_stop; }

@test "setting: check mode changes nothing and shows the diff; a run changes; the second run changes nothing" {
  local before
  before=$(sysroot_digest)
  run play "$FLEET_TOP/tests/settings.yml" -e kestrumctl="$SUITE_ROOT/bin/kestrumctl" --check --diff
  assert_success
  assert_equal "$(recap "$output" | grep -o 'changed=[0-9]*')" changed=3
  assert_output --partial $'-    "state": true\n+    "state": false'
  assert_output --partial $'-    "breakoutkey": "Disable",\n+    "breakoutkey": "F5",'
  assert_equal "$(sysroot_digest)" "$before"
  assert_equal "$(ctl --json get osrefinement notification | jq -c .)" '{"notification":{"state":true}}'

  run play "$FLEET_TOP/tests/settings.yml" -e kestrumctl="$SUITE_ROOT/bin/kestrumctl"
  assert_success
  assert_equal "$(recap "$output" | grep -o 'changed=[0-9]*')" changed=3
  assert_equal "$(ctl --json get osrefinement notification | jq -c .)" '{"notification":{"state":false}}'
  assert_equal "$(ctl --json get lockdown keyboardfilter | jq -r .keyboardfilter.breakoutkey)" F5

  before=$(sysroot_digest)
  run play "$FLEET_TOP/tests/settings.yml" -e kestrumctl="$SUITE_ROOT/bin/kestrumctl"
  assert_success
  assert_equal "$(recap "$output" | grep -Eo '(changed|failed)=[0-9]*' | tr '\n' ' ')" "changed=0 failed=0 "
  assert_equal "$(sysroot_digest)" "$before"
}

@test "setting: reads without a value; the device's refusal and a missing kestrumctl fail the task with their message" {
  run module setting "{\"plugin\":\"lockdown\",\"item\":\"automaticlogon\",\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_success
  assert_equal "$(jq -c '[.changed, .state.automaticlogon.user]' <<<"$output")" '[false,"kestrel"]'

  run module setting "{\"plugin\":\"osrefinement\",\"item\":\"realtime\",\"value\":{},\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_failure
  assert_equal "$(jq -r .msg <<<"$output")" "refused by the device: BAD_REQUEST (status 400)"

  run module setting "{\"plugin\":\"nosuch\",\"item\":\"all\",\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_failure
  assert_equal "$(jq -r .msg <<<"$output")" "refused: plugin not found"

  run module setting '{"plugin":"osrefinement","item":"all","kestrumctl":"/nonexistent/kestrumctl"}'
  assert_failure
  [[ $(jq -r .msg <<<"$output") == *"/nonexistent/kestrumctl"* ]] || fail "$output"
}

@test "tool: a run is waited for, its outcome and archive returned and copied; a refused start fails; check mode runs nothing" {
  local dest=$BATS_TEST_TMPDIR/fetched
  run module tool "{\"category\":\"stress\",\"tool\":\"cpu_stress\",\"params\":{\"cpu_count\":1,\"duration\":2},\"fetch_to\":\"$dest\",\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_success
  assert_equal "$(jq -c '[.changed, .outcome, .state.state]' <<<"$output")" '[true,"passed","completed"]'
  local archive
  archive=$(jq -r .log_archive <<<"$output")
  [[ $archive == "$SUITE_ROOT"/var/toolbench/logs/cpu_stress/history/*-cpu_stress.tar.* ]] || fail "$archive"
  cmp "$archive" "$dest/$(basename "$archive")"

  run module tool "{\"category\":\"stress\",\"tool\":\"cpu_stress\",\"params\":{\"cpu_count\":0},\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_failure
  [[ $(jq -r .msg <<<"$output") == "refused by the device: cpu_count"* ]] || fail "$output"

  run module tool "{\"category\":\"stress\",\"tool\":\"cpu_stress\",\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}" --check
  assert_success
  assert_equal "$(ctl --json tool stress cpu_stress state | jq -r .log_archive)" "$archive"
}

@test "facts: platform, plugins with versions, every setting's state and the device's snapshot" {
  run module facts "{\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_success
  local facts
  facts=$(jq -c .ansible_facts.kestrum <<<"$output")
  assert_equal "$(jq -c '[.platform.arch, .platform.os, .plugins, .versions.osrefinement]' <<<"$facts")" \
    '["x86_64","Ubuntu",["general","lockdown","osrefinement","toolbench"],"2.0.7"]'
  assert_equal "$(jq -c '.settings | keys' <<<"$facts")" '["lockdown","osrefinement"]'
  assert_equal "$(jq -c .settings.osrefinement.notification <<<"$facts")" "$(ctl --json get osrefinement notification | jq -c .notification)"
  assert_equal "$(jq -S .snapshot <<<"$facts")" "$(ctl snapshot save - | jq -S .)"
}

@test "snapshot: the example playbook brings a second device to the first one's document, then changes nothing" {
  # The golden snapshot, from the facts of the first device.
  module facts "{\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}" | jq .ansible_facts.kestrum.snapshot >"$BATS_TEST_TMPDIR/golden.json"

  local golden=$BATS_TEST_TMPDIR/golden.json
  jq -e '.kestrum_snapshot == 1' "$golden"

  # The second device, its settings the other way round.
  suite_start ubuntu-x86_64 "$BATS_TEST_TMPDIR/b"
  ctl set osrefinement notification "$(jq -c '.settings["osrefinement.notification"].state |= not | .settings["osrefinement.notification"]' "$golden")" >/dev/null
  ctl set osrefinement crashscreen "$(jq -c '.settings["osrefinement.crashscreen"].crashscreen.state |= not | .settings["osrefinement.crashscreen"]' "$golden")" >/dev/null
  ctl set lockdown automaticlogon '{"state":true,"user":"guest"}' >/dev/null
  ctl get osrefinement all >/dev/null
  local before
  before=$(sysroot_digest)
  local args=(kestrum.device.provision -e "golden=$golden"
    -e "kestrumctl=$SUITE_ROOT/bin/kestrumctl" -e kestrum_become=false)

  run play "${args[@]}" --check --diff
  assert_success
  for key in osrefinement.notification osrefinement.crashscreen lockdown.automaticlogon; do
    assert_output --partial "\"$key\": {"
  done
  assert_equal "$(sysroot_digest)" "$before"

  run play "${args[@]}"
  assert_success
  assert_equal "$(recap "$output" | grep -Eo '(changed|failed)=[0-9]*' | tr '\n' ' ')" "changed=1 failed=0 "
  run play "${args[@]}"
  assert_success
  assert_equal "$(recap "$output" | grep -Eo '(changed|failed)=[0-9]*' | tr '\n' ' ')" "changed=0 failed=0 "

  ctl snapshot save "$BATS_TEST_TMPDIR/b.json" >/dev/null
  assert_equal "$(jq -S . "$BATS_TEST_TMPDIR/b.json")" "$(jq -S . "$BATS_TEST_TMPDIR/golden.json")"
}

@test "snapshot: check mode tells a restart would be needed, changes nothing, and the device keeps its setting" {
  local touch
  touch=$(ctl --json get osrefinement touchcontrol | jq -c '{touchcontrol: {touch: {state: .touchcontrol.touch.state},
    gesture: {state: (.touchcontrol.gesture.state | not)}}}')
  printf '{"kestrum_snapshot":1,"settings":{"osrefinement.touchcontrol":%s}}' "$touch" >"$BATS_TEST_TMPDIR/touch.json"
  local before
  before=$(sysroot_digest)
  run module snapshot "{\"src\":\"$BATS_TEST_TMPDIR/touch.json\",\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}" --check
  assert_success
  assert_equal "$(jq -c '[.changed, .reboot_required, .changed_settings]' <<<"$output")" '[true,true,["osrefinement.touchcontrol"]]'
  assert_equal "$(sysroot_digest)" "$before"
}

@test "snapshot: a setting the device does not offer fails the task before anything changes" {
  printf '{"kestrum_snapshot":1,"settings":{"osrefinement.notification":{"state":true},"osrefinement.nosuch":{"state":true}}}' \
    >"$BATS_TEST_TMPDIR/odd.json"
  ctl set osrefinement notification '{"state":false}' >/dev/null
  run module snapshot "{\"src\":\"$BATS_TEST_TMPDIR/odd.json\",\"kestrumctl\":\"$SUITE_ROOT/bin/kestrumctl\"}"
  assert_failure
  assert_equal "$(jq -r .msg <<<"$output")" \
    "the device cannot take every setting of the snapshot: osrefinement.nosuch: refused: not offered by this device"
  assert_equal "$(ctl --json get osrefinement notification | jq -c .notification.state)" false
}

@test "history and undo: a change made by a play is listed as Ansible's and taken back once; a file changed since refuses" {
  local conf=$SUITE_SYSROOT/etc/gdm3/custom.conf ctl_path=$SUITE_ROOT/bin/kestrumctl before entry
  before=$(sha1sum <"$conf")
  run module setting "{\"plugin\":\"lockdown\",\"item\":\"automaticlogon\",\"value\":{\"state\":true,\"user\":\"guest\"},\"kestrumctl\":\"$ctl_path\"}"
  assert_success
  run module history "{\"plugin\":\"lockdown\",\"limit\":1,\"kestrumctl\":\"$ctl_path\"}"
  assert_success
  assert_equal "$(jq -c '[.changed, .entries[0].client, .entries[0].action, .entries[0].undone_by]' <<<"$output")" \
    '[false,"ansible","automaticlogon",null]'
  entry=$(jq -r '.entries[0].id' <<<"$output")

  run module undo "{\"entry\":$entry,\"kestrumctl\":\"$ctl_path\"}" --check
  assert_success
  assert_equal "$(jq -r .changed <<<"$output")" true
  [ "$(sha1sum <"$conf")" != "$before" ] || fail "check mode undid the change"

  run module undo "{\"entry\":$entry,\"kestrumctl\":\"$ctl_path\"}"
  assert_success
  assert_equal "$(jq -c '[.changed, .reboot_required, (.restored | index("/etc/gdm3/custom.conf") != null)]' <<<"$output")" '[true,true,true]'
  assert_equal "$(sha1sum <"$conf")" "$before"
  run module undo "{\"entry\":$entry,\"kestrumctl\":\"$ctl_path\"}"
  assert_success
  assert_equal "$(jq -r .changed <<<"$output")" false

  # A file edited after the change: the device names it, and force puts it back.
  ctl set lockdown automaticlogon '{"state":true,"user":"guest"}' >/dev/null
  entry=$(ctl --json history --limit 1 | jq -r '.[0].id')
  printf '# an edit by hand\n' >>"$conf"
  run module undo "{\"entry\":$entry,\"kestrumctl\":\"$ctl_path\"}"
  assert_failure
  [[ $(jq -r .msg <<<"$output") == *"/etc/gdm3/custom.conf"* ]] || fail "$output"
  run module undo "{\"entry\":$entry,\"force\":true,\"kestrumctl\":\"$ctl_path\"}"
  assert_success
  assert_equal "$(sha1sum <"$conf")" "$before"
}

@test "the collection builds as a tarball of the suite's version with every module and the example playbook" {
  local version
  version=$(sed -n 's/^project(Kestrum VERSION \([0-9.]*\) .*/\1/p' "$FLEET_TOP/../CMakeLists.txt")
  run ansible-galaxy collection build --output-path "$BATS_TEST_TMPDIR" "$FLEET_TOP/ansible_collections/kestrum/device"
  assert_success
  local tarball=$BATS_TEST_TMPDIR/kestrum-device-$version.tar.gz
  [ -f "$tarball" ] || fail "no $tarball: $output"
  run tar -tzf "$tarball"
  for file in plugins/modules/setting.py plugins/modules/snapshot.py plugins/modules/tool.py \
    plugins/modules/facts.py plugins/modules/history.py plugins/modules/undo.py plugins/module_utils/kestrumctl.py \
    playbooks/provision.yml README.md; do
    assert_line "$file"
  done
  # Every module documents itself in the form ansible-doc reads.
  for name in setting snapshot tool facts history undo; do
    ansible-doc -t module "kestrum.device.$name" >/dev/null
  done
}
