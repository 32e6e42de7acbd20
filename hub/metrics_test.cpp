#include "metrics.h"

#include <gtest/gtest.h>

namespace kestrum::hub {
namespace {

using nlohmann::json;

// Every sample line of `text` whose name and labels start with `prefix`.
std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

MetricsInput device() {
  MetricsInput input;
  input.plugins = {"general", "osrefinement", "toolbench"};
  input.asked = {"version/osrefinement", "toolbench/stress/cpu_stress", "toolbench/stress/memory_stress",
                 "toolbench/monitor/cpu", "lockdown/unifiedwritefilter"};
  input.answers["version/osrefinement"] = {{"status", 200}, {"version", "2.0.7"}};
  input.answers["toolbench/stress/cpu_stress"] = json::parse(R"({"state":"completed","result":"failed",
      "started_at":"2027-01-05T05:07:41+0000","ended_at":"2027-01-05T06:07:42+0100","status":200})");
  input.answers["toolbench/stress/memory_stress"] = json::parse(
      R"({"state":"running","result":"passed","started_at":"2027-01-05T05:07:41+0000","ended_at":"2027-01-04T00:00:00+0000"})");
  input.answers["toolbench/monitor/cpu"] = json::parse(
      R"({"usage_percent":12.5,"cores":[{"id":0,"online":true,"usage_percent":25,"current_freq_mhz":1200},
          {"id":1,"online":false,"usage_percent":0,"current_freq_mhz":0}]})");
  return input;
}

TEST(Metrics, PluginsVersionsAndSourcesThatDidNotAnswer) {
  const std::string text = render_metrics(device());
  EXPECT_EQ(lines_of(text, "kestrum_plugin_connected{"),
            (std::vector<std::string>{"kestrum_plugin_connected{plugin=\"general\"} 1",
                                      "kestrum_plugin_connected{plugin=\"lockdown\"} 0",
                                      "kestrum_plugin_connected{plugin=\"osrefinement\"} 1",
                                      "kestrum_plugin_connected{plugin=\"toolbench\"} 1"}));
  EXPECT_EQ(lines_of(text, "kestrum_plugin_info"),
            (std::vector<std::string>{"kestrum_plugin_info{plugin=\"osrefinement\",version=\"2.0.7\"} 1"}));
  EXPECT_EQ(lines_of(text, "kestrum_metrics_source_up{source=\"lockdown"),
            (std::vector<std::string>{"kestrum_metrics_source_up{source=\"lockdown/unifiedwritefilter\"} 0"}));
  EXPECT_EQ(lines_of(text, "kestrum_write_filter"), std::vector<std::string>{});
}

TEST(Metrics, ToolbenchOutcomesAndTimesOfFinishedRunsOnly) {
  const std::string text = render_metrics(device());
  EXPECT_EQ(lines_of(text, "kestrum_toolbench_last_outcome"),
            (std::vector<std::string>{
                "kestrum_toolbench_last_outcome{category=\"stress\",tool=\"cpu_stress\",outcome=\"passed\"} 0",
                "kestrum_toolbench_last_outcome{category=\"stress\",tool=\"cpu_stress\",outcome=\"failed\"} 1"}));
  EXPECT_EQ(lines_of(text, "kestrum_toolbench_job_running"),
            (std::vector<std::string>{"kestrum_toolbench_job_running{category=\"stress\",tool=\"cpu_stress\"} 0",
                                      "kestrum_toolbench_job_running{category=\"stress\",tool=\"memory_stress\"} 1"}));
  // Both times are the same instant written in two offsets; a running job has no end yet.
  EXPECT_EQ(lines_of(text, "kestrum_toolbench_last_run_end"),
            (std::vector<std::string>{
                "kestrum_toolbench_last_run_end_timestamp_seconds{category=\"stress\",tool=\"cpu_stress\"} 1799125662"}));
  EXPECT_EQ(lines_of(text, "kestrum_cpu_usage_ratio"), (std::vector<std::string>{"kestrum_cpu_usage_ratio 0.125"}));
  EXPECT_EQ(lines_of(text, "kestrum_cpu_frequency_hertz"),
            (std::vector<std::string>{"kestrum_cpu_frequency_hertz{cpu=\"0\"} 1200000000"}));
}

TEST(Metrics, EachFamilyOnceWithItsHelpAndType) {
  const std::string text = render_metrics(device());
  for (const char* family : {"kestrum_plugin_connected", "kestrum_toolbench_job_running", "kestrum_cpu_online"}) {
    EXPECT_EQ(lines_of(text, std::string("# TYPE ") + family + " ").size(), 1u) << family;
    EXPECT_EQ(lines_of(text, std::string("# HELP ") + family + " ").size(), 1u) << family;
  }
}

TEST(Metrics, TemperaturesLogsAndDeviceControlWithLabelValuesEscaped) {
  MetricsInput input;
  input.plugins = {"toolbench", "osrefinement"};
  input.answers["toolbench/monitor/temperature"] = json::parse(
      R"({"sensors":[{"id":"thermal_zone0","label":"a\"b\\c\nd","temperature_c":41.5,"critical_c":null}]})");
  input.answers["osrefinement/devicecontrol"] = json::parse(
      R"({"devicecontrol":{"currentdevices":{"state":true},"whitelist":{"state":false,"list":{"USB_storage":false}}}})");
  input.answers["toolbench/generic/log_settings"] = json::parse(
      R"({"total_max_mb":2,"usage":{"cpu_stress":{"bytes":1234,"rotated_pieces":2,"archives":1}}})");
  const std::string text = render_metrics(input);
  EXPECT_EQ(lines_of(text, "kestrum_log_"),
            (std::vector<std::string>{"kestrum_log_history_limit_bytes 2097152", "kestrum_log_bytes{tool=\"cpu_stress\"} 1234",
                                      "kestrum_log_rotated_pieces{tool=\"cpu_stress\"} 2",
                                      "kestrum_log_archives{tool=\"cpu_stress\"} 1"}));
  EXPECT_EQ(lines_of(text, "kestrum_temperature"),
            (std::vector<std::string>{"kestrum_temperature_celsius{sensor=\"thermal_zone0\",type=\"a\\\"b\\\\c\\nd\"} 41.5"}));
  EXPECT_EQ(lines_of(text, "kestrum_device_control"),
            (std::vector<std::string>{"kestrum_device_control_enabled{control=\"currentdevices\"} 1",
                                      "kestrum_device_control_enabled{control=\"whitelist\"} 0",
                                      "kestrum_device_control_class_allowed{class=\"USB_storage\"} 0"}));
}

TEST(Metrics, QuestionsOnlyForConnectedPlugins) {
  const auto questions = metrics_questions({"general", "lockdown"});
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].uri, "api/v1/lockdown/version");
  EXPECT_EQ(questions[1].uri, "api/v1/lockdown/state?item=unifiedwritefilter");
}

TEST(Metrics, Timestamps) {
  const std::pair<const char*, double> cases[] = {
      {"1970-01-01T00:00:00+0000", 0},     {"2027-01-05T05:07:42+0000", 1799125662},
      {"2027-01-05T14:07:42+0900", 1799125662}, {"2027-01-05T05:07:42", -1},
      {"", -1},                             {"2027-01-05T05:07:42+0000x", -1}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(timestamp_seconds(text), seconds) << text;
}

}  // namespace
}  // namespace kestrum::hub
