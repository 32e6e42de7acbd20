#!/usr/bin/env bats
# /metrics of the staged hub on a simulated device: who may read it, that
# promtool accepts it, and Debian's Prometheus server scraping it on loopback.

load /usr/lib/bats/bats-support/load.bash
load /usr/lib/bats/bats-assert/load.bash
load ../ctl/suite

bats_require_minimum_version 1.5.0

# The read-only metrics token, in a file only its owner may read.
suite_configure() {
  rm -f "$1/config/hub.yaml"
  { cat "$KESTRUM_STAGE/config/hub.yaml"; echo "metrics_token_file: metrics.token"; } >"$1/config/hub.yaml"
  (umask 077 && printf '%s\n' "$METRICS_TOKEN" >"$1/config/metrics.token")
}

setup_file() {
  [ -x "${KESTRUM_STAGE:-}/hub/kestrum-hub" ] || skip "no staged hub"
  if ! command -v prometheus >/dev/null || ! command -v promtool >/dev/null; then skip "no prometheus"; fi
  export KESTRUM_SIM_MINUTE_S=1
  METRICS_TOKEN=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  export METRICS_TOKEN
  suite_start ubuntu-x86_64 "$BATS_FILE_TMPDIR"

  # The scraper: every 2 s, the metrics token as its bearer token.
  local prom=$BATS_FILE_TMPDIR/prometheus
  mkdir -p "$prom"
  printf '%s' "$METRICS_TOKEN" >"$prom/token"
  PROM_PORT=$(free_port)
  export PROM_PORT
  cat >"$prom/prometheus.yml" <<YAML
global:
  scrape_interval: 2s
  scrape_timeout: 2s
scrape_configs:
  - job_name: kestrum
    authorization:
      credentials_file: $prom/token
    static_configs:
      - targets: ["127.0.0.1:$SUITE_PORT"]
YAML
  promtool check config "$prom/prometheus.yml" >/dev/null
  (exec setsid prometheus --config.file="$prom/prometheus.yml" --storage.tsdb.path="$prom/data" \
    --web.listen-address="127.0.0.1:$PROM_PORT" --log.level=warn) >>"$prom/log" 2>&1 &
  echo "$!" >>"$SUITE_DIR/pids"
}

teardown_file() { suite_stop; }

metrics() { curl -sS -o "$BATS_TEST_TMPDIR/body" -w '%{http_code} %{content_type}' "$@" "http://127.0.0.1:$SUITE_PORT/metrics"; }

# promql QUERY: the values of an instant query, one "value" per series, sorted.
promql() {
  curl -sS --get --data-urlencode "query=$1" "http://127.0.0.1:$PROM_PORT/api/v1/query" |
    jq -r '.data.result[] | .value[1]' | sort
}

@test "the hub's token or the metrics token open /metrics; the metrics token opens nothing else" {
  local hub_token
  hub_token=$(cat "$SUITE_ROOT/config/hub.token")
  # expect STATUS CURL_ARGS...
  expect() {
    local want=$1
    shift
    run metrics "$@"
    assert_equal "${output%% *}" "$want"
  }
  expect 401
  expect 401 -H "Authorization: Bearer wrong-$METRICS_TOKEN"
  expect 401 -H "Authorization: Basic $METRICS_TOKEN"
  expect 401 -H "X-Kestrum-Token: $METRICS_TOKEN"
  expect 200 -H "Authorization: Bearer $METRICS_TOKEN"
  expect 200 -H "Authorization: Bearer $hub_token"
  expect 200 -H "X-Kestrum-Token: $hub_token"
  expect 405 -X POST -H "X-Kestrum-Token: $hub_token"
  expect 403 -H "Host: example.com" -H "X-Kestrum-Token: $hub_token"
  run metrics -H "Authorization: Bearer $METRICS_TOKEN"
  assert_equal "$output" "200 text/plain; version=0.0.4; charset=utf-8"
  # HEAD: the length of the exposition, without it.
  run curl -sS -I -H "Authorization: Bearer $METRICS_TOKEN" "http://127.0.0.1:$SUITE_PORT/metrics"
  assert_line --regexp $'^Content-Length: [1-9][0-9]*\r?$'

  for header in "X-Kestrum-Token: $METRICS_TOKEN" "Authorization: Bearer $METRICS_TOKEN"; do
    run curl -sS -o /dev/null -w '%{http_code}' -H "$header" "http://127.0.0.1:$SUITE_PORT/api/v1/plugins/list"
    assert_output 401
  done
  # A secret: never in the hub's log.
  run grep -rF "$METRICS_TOKEN" "$BATS_FILE_TMPDIR"/*.log
  assert_failure
}

@test "promtool accepts the exposition: plugins, versions, monitors, write filter and device control" {
  run metrics -H "Authorization: Bearer $METRICS_TOKEN"
  assert_output --partial 200
  run promtool check metrics <"$BATS_TEST_TMPDIR/body"
  assert_success
  local body
  body=$(cat "$BATS_TEST_TMPDIR/body")
  for line in 'kestrum_plugin_connected{plugin="osrefinement"} 1' \
    'kestrum_plugin_info{plugin="lockdown",version="2.0.7"} 1' \
    'kestrum_write_filter_enabled 0' \
    'kestrum_device_control_enabled{control="currentdevices"} 0' \
    'kestrum_metrics_source_up{source="toolbench/monitor/cpu"} 1'; do
    grep -qxF "$line" <<<"$body" || fail "no line $line in: $body"
  done
  grep -q '^kestrum_memory_total_bytes [1-9]' <<<"$body" || fail "no memory total: $body"
}

@test "Prometheus scrapes the hub; its query API returns the outcome of a Toolbench run made now and its log" {
  # A fresh device: no run of the tool yet.
  assert_equal "$(promql 'kestrum_toolbench_last_outcome{tool="cpu_stress"}')" ""
  ctl tool stress cpu_stress run '{"cpu_count":1,"duration":1}' --wait >/dev/null
  local ended
  ended=$(date -d "$(ctl --json tool stress cpu_stress state | jq -r .ended_at | sed 's/\(..\)$/:\1/')" +%s)

  local _ outcome=
  for _ in $(seq 150); do
    outcome=$(promql 'kestrum_toolbench_last_outcome{tool="cpu_stress",outcome="passed"}')
    [ "$outcome" = 1 ] && break
    sleep 0.2
  done
  assert_equal "$outcome" 1
  assert_equal "$(promql 'kestrum_toolbench_last_outcome{tool="cpu_stress",outcome="failed"}')" 0
  assert_equal "$(promql 'kestrum_toolbench_last_run_end_timestamp_seconds{tool="cpu_stress"}')" "$ended"
  assert_equal "$(promql 'kestrum_log_archives{tool="cpu_stress"}')" 1
  assert_equal "$(promql 'up{job="kestrum"}')" 1
}
