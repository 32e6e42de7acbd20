#!/usr/bin/env bats
# Board monitors: this machine's real /proc and /sys, and a seeded system
# root shaped like a Jetson board.

load helper

setup() {
  gateway_setup
}

# seed PATH CONTENT : one file of the simulated system root.
seed() {
  mkdir -p "$(dirname "$KESTRUM_SYSROOT/$1")"
  printf '%s\n' "$2" >"$KESTRUM_SYSROOT/$1"
}

@test "the monitors answer with their members from this machine" {
  gw monitor/cpu state
  jq -e '.status == 200 and (.usage_percent | type == "number") and (.cores | length > 0)
    and all(.cores[]; has("id") and has("usage_percent") and has("current_freq_mhz")
            and has("limit_freq_mhz") and (.online | type == "boolean"))
    and (.throttle_status | type == "string")' <<<"$output"
  gw monitor/memory state
  jq -e '.total_mb > 0 and .used_mb >= 0 and .available_mb > 0 and .usage_percent <= 100
    and has("swap_used_mb") and has("swap_total_mb")' <<<"$output"
  gw monitor/gpu state
  jq -e '.gpu_status | IN("active", "inactive")' <<<"$output"
  gw monitor/temperature state
  jq -e '.sensors | type == "array"' <<<"$output"
  gw monitor/cpu run
  assert_equal "$(field status)" 404
}

@test "monitors read a seeded board: usage, frequencies, offline core, GPU and trip points" {
  export KESTRUM_SYSROOT=$BATS_TEST_TMPDIR/root
  seed proc/stat "cpu  100 0 100 800 0 0 0 0 0 0
cpu0 50 0 50 400 0 0 0 0 0 0
cpu1 50 0 50 400 0 0 0 0 0 0"
  local c=sys/devices/system/cpu
  seed $c/cpu0/cpufreq/scaling_cur_freq 1200000
  seed $c/cpu0/cpufreq/scaling_max_freq 1500000
  seed $c/cpu0/cpufreq/cpuinfo_max_freq 2201600
  seed $c/cpu1/online 0
  seed proc/meminfo "MemTotal:        2097152 kB
MemFree:          100000 kB
MemAvailable:    1572864 kB
SwapTotal:        524288 kB
SwapFree:         262144 kB"
  seed sys/class/devfreq/17000000.ga10b/cur_freq 306000000
  seed sys/class/devfreq/17000000.ga10b/max_freq 918000000
  seed sys/class/devfreq/17000000.ga10b/available_frequencies "306000000 612000000 1300500000"
  local z=sys/class/thermal
  seed $z/thermal_zone0/type cpu-thermal
  seed $z/thermal_zone0/temp 55500
  seed $z/thermal_zone0/trip_point_0_type passive
  seed $z/thermal_zone0/trip_point_0_temp 50000
  seed $z/thermal_zone0/trip_point_1_type critical
  seed $z/thermal_zone0/trip_point_1_temp 96000
  seed $z/thermal_zone1/type gpu-thermal
  seed $z/thermal_zone1/temp 40000

  gw monitor/cpu state
  assert_equal "$(jq -c '[.usage_percent, .throttle_status]' <<<"$output")" '[0,"limited"]'
  assert_equal "$(jq -c '.cores' <<<"$output")" \
    '[{"id":0,"usage_percent":0,"current_freq_mhz":1200,"limit_freq_mhz":1500,"online":true},{"id":1,"usage_percent":0,"current_freq_mhz":0,"limit_freq_mhz":0,"online":false}]'
  gw monitor/memory state
  assert_equal "$(jq -c 'del(.status)' <<<"$output")" \
    '{"usage_percent":25,"used_mb":512,"total_mb":2048,"available_mb":1536,"swap_used_mb":256,"swap_total_mb":512}'
  gw monitor/gpu state
  assert_equal "$(jq -c 'del(.status)' <<<"$output")" \
    '{"gpu_status":"active","current_freq_mhz":306,"limit_freq_mhz":918,"throttle_status":"limited"}'
  gw monitor/temperature state
  assert_equal "$(jq -c '.sensors' <<<"$output")" \
    '[{"id":"thermal_zone0","label":"cpu-thermal","status":"warning","temperature_c":55.5,"warning_c":50,"critical_c":96},{"id":"thermal_zone1","label":"gpu-thermal","status":"normal","temperature_c":40,"warning_c":null,"critical_c":null}]'
}
