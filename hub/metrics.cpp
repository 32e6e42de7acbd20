#include "metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

#ifndef KESTRUM_HUB_VERSION
#define KESTRUM_HUB_VERSION "unknown"
#endif

namespace kestrum::hub {

using nlohmann::json;

namespace {

// The plugins a device normally runs: reported as 0 when they are not connected.
const char* const kExpectedPlugins[] = {"general", "lockdown", "osrefinement", "toolbench"};

// Toolbench tools that run jobs (the monitors only read).
const char* const kJobTools[] = {"stress/cpu_stress", "stress/memory_stress", "power/onoff_test",
                                 "sequence/runner", "generic/log_export"};
const char* const kMonitors[] = {"monitor/temperature", "monitor/cpu", "monitor/memory", "generic/log_settings"};
// The outcomes a finished run reports; the current one is 1, the others 0.
const char* const kOutcomes[] = {"passed", "failed"};

constexpr double kMiB = 1024.0 * 1024.0;

using Labels = std::vector<std::pair<std::string, std::string>>;

// Families in the order first added, each written once with all its samples.
class Exposition {
 public:
  void add(const std::string& name, const char* type, const char* help, const Labels& labels, double value) {
    auto [it, fresh] = index_.emplace(name, families_.size());
    if (fresh) families_.push_back({name, type, help, {}});
    families_[it->second].samples.push_back(sample(name, labels, value));
  }

  std::string text() const {
    std::string out;
    for (const auto& family : families_) {
      out += "# HELP " + family.name + " " + family.help + "\n";
      out += "# TYPE " + family.name + " " + family.type + "\n";
      for (const auto& line : family.samples) out += line;
    }
    return out;
  }

 private:
  struct Family {
    std::string name, type, help;
    std::vector<std::string> samples;
  };

  static std::string escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
      if (c == '\\') out += "\\\\";
      else if (c == '"') out += "\\\"";
      else if (c == '\n') out += "\\n";
      else out += c;
    }
    return out;
  }

  static std::string number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
      std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
      std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
  }

  static std::string sample(const std::string& name, const Labels& labels, double value) {
    std::string line = name;
    if (!labels.empty()) {
      line += "{";
      for (std::size_t i = 0; i < labels.size(); ++i)
        line += (i ? "," : "") + labels[i].first + "=\"" + escaped(labels[i].second) + "\"";
      line += "}";
    }
    return line + " " + number(value) + "\n";
  }

  std::vector<Family> families_;
  std::map<std::string, std::size_t> index_;
};

const json* member(const json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  return it == doc.end() ? nullptr : &*it;
}

// A JSON number.
bool number_of(const json* value, double& out) {
  if (value == nullptr) return false;
  if (value->is_number()) {
    out = value->get<double>();
    return true;
  }
  return false;
}

std::string text_of(const json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool is_true(const json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

const json* answer(const MetricsInput& input, const std::string& source) {
  auto it = input.answers.find(source);
  return it == input.answers.end() ? nullptr : &it->second;
}

void plugins(const MetricsInput& input, Exposition& out) {
  std::set<std::string> names(input.plugins.begin(), input.plugins.end());
  for (const char* name : kExpectedPlugins) names.insert(name);
  for (const auto& name : names) {
    const bool up = std::find(input.plugins.begin(), input.plugins.end(), name) != input.plugins.end();
    out.add("kestrum_plugin_connected", "gauge", "Whether a plugin client serving the plugin is connected to the hub.",
            {{"plugin", name}}, up ? 1 : 0);
  }
  for (const auto& name : input.plugins)
    if (const json* reply = answer(input, "version/" + name)) {
      const std::string version = text_of(member(*reply, "version"));
      if (!version.empty())
        out.add("kestrum_plugin_info", "gauge", "The version of each connected plugin.",
                {{"plugin", name}, {"version", version}}, 1);
    }
}

void toolbench_jobs(const MetricsInput& input, Exposition& out) {
  for (const char* path : kJobTools) {
    const json* state = answer(input, std::string("toolbench/") + path);
    if (state == nullptr) continue;
    const std::string name(path);
    const Labels tool = {{"category", name.substr(0, name.find('/'))}, {"tool", name.substr(name.find('/') + 1)}};
    const std::string word = text_of(member(*state, "state"));
    const bool running = word == "running" || word == "stopping" || word == "pending" || word == "starting";
    out.add("kestrum_toolbench_job_running", "gauge", "Whether a run of the tool is under way.", tool,
            running ? 1 : 0);
    const std::string result = text_of(member(*state, "result"));
    if (!running && std::find(std::begin(kOutcomes), std::end(kOutcomes), result) != std::end(kOutcomes))
      for (const char* outcome : kOutcomes) {
        Labels labels = tool;
        labels.emplace_back("outcome", outcome);
        out.add("kestrum_toolbench_last_outcome", "gauge",
                "The outcome of the tool's last finished run: 1 for the outcome it had, 0 for the others.", labels,
                result == outcome ? 1 : 0);
      }
    const double started = timestamp_seconds(text_of(member(*state, "started_at")));
    if (started >= 0)
      out.add("kestrum_toolbench_last_run_start_timestamp_seconds", "gauge",
              "When the tool's last run started, in seconds since the epoch.", tool, started);
    const double ended = timestamp_seconds(text_of(member(*state, "ended_at")));
    if (ended >= 0 && !running)
      out.add("kestrum_toolbench_last_run_end_timestamp_seconds", "gauge",
              "When the tool's last run ended, in seconds since the epoch.", tool, ended);
  }
}

void monitors(const MetricsInput& input, Exposition& out) {
  if (const json* reply = answer(input, "toolbench/monitor/temperature"))
    if (const json* sensors = member(*reply, "sensors"); sensors != nullptr && sensors->is_array())
      for (const auto& sensor : *sensors) {
        const Labels labels = {{"sensor", text_of(member(sensor, "id"))}, {"type", text_of(member(sensor, "label"))}};
        double value = 0;
        if (number_of(member(sensor, "temperature_c"), value))
          out.add("kestrum_temperature_celsius", "gauge", "Temperature of each thermal zone.", labels, value);
        if (number_of(member(sensor, "critical_c"), value))
          out.add("kestrum_temperature_critical_celsius", "gauge", "Critical trip point of each thermal zone.",
                  labels, value);
      }
  if (const json* reply = answer(input, "toolbench/monitor/cpu")) {
    double value = 0;
    if (number_of(member(*reply, "usage_percent"), value))
      out.add("kestrum_cpu_usage_ratio", "gauge", "Share of CPU time spent busy over a short sample (0 to 1).", {},
              value / 100);
    if (const json* cores = member(*reply, "cores"); cores != nullptr && cores->is_array())
      for (const auto& core : *cores) {
        double id = 0;
        if (!number_of(member(core, "id"), id)) continue;
        const Labels labels = {{"cpu", std::to_string(static_cast<long>(id))}};
        out.add("kestrum_cpu_online", "gauge", "Whether each CPU core is online.", labels,
                is_true(member(core, "online")) ? 1 : 0);
        if (number_of(member(core, "usage_percent"), value))
          out.add("kestrum_cpu_core_usage_ratio", "gauge", "Share of each core's time spent busy (0 to 1).", labels,
                  value / 100);
        // 0 is a core whose frequency the device cannot tell.
        if (number_of(member(core, "current_freq_mhz"), value) && value > 0)
          out.add("kestrum_cpu_frequency_hertz", "gauge", "Current frequency of each core.", labels, value * 1e6);
      }
  }
  if (const json* reply = answer(input, "toolbench/monitor/memory")) {
    double value = 0;
    if (number_of(member(*reply, "total_mb"), value))
      out.add("kestrum_memory_total_bytes", "gauge", "Memory of the device.", {}, value * kMiB);
    if (number_of(member(*reply, "available_mb"), value))
      out.add("kestrum_memory_available_bytes", "gauge", "Memory available to programs.", {}, value * kMiB);
    if (number_of(member(*reply, "swap_used_mb"), value))
      out.add("kestrum_swap_used_bytes", "gauge", "Swap space in use.", {}, value * kMiB);
  }
}

// What the log runner has written for each tool, as the log root holds it now.
void logs(const MetricsInput& input, Exposition& out) {
  const json* reply = answer(input, "toolbench/generic/log_settings");
  if (reply == nullptr) return;
  double value = 0;
  if (number_of(member(*reply, "total_max_mb"), value))
    out.add("kestrum_log_history_limit_bytes", "gauge", "Largest total size of the tools' log history.", {},
            value * kMiB);
  const json* usage = member(*reply, "usage");
  if (usage == nullptr || !usage->is_object()) return;
  for (const auto& [tool, counts] : usage->items()) {
    const Labels labels = {{"tool", tool}};
    if (number_of(member(counts, "bytes"), value))
      out.add("kestrum_log_bytes", "gauge", "Bytes the tool's run logs, rotated pieces and archives take.", labels,
              value);
    if (number_of(member(counts, "rotated_pieces"), value))
      out.add("kestrum_log_rotated_pieces", "gauge", "Rotated pieces of the tool's logs kept outside archives.",
              labels, value);
    if (number_of(member(counts, "archives"), value))
      out.add("kestrum_log_archives", "gauge", "Archives of the tool's finished runs.", labels, value);
  }
}

void protection(const MetricsInput& input, Exposition& out) {
  if (const json* reply = answer(input, "lockdown/unifiedwritefilter")) {
    const json* filter = member(*reply, "unifiedwritefilter");
    if (const json* disk = filter ? member(*filter, "diskwritefilter") : nullptr; disk && member(*disk, "state"))
      out.add("kestrum_write_filter_enabled", "gauge", "Whether the write filter is on.", {},
              is_true(member(*disk, "state")) ? 1 : 0);
    if (const json* volumes = filter ? member(*filter, "diskprotection") : nullptr; volumes && volumes->is_object())
      for (const auto& [volume, on] : volumes->items())
        out.add("kestrum_write_filter_volume_protected", "gauge", "Whether the write filter protects each volume.",
                {{"volume", volume}}, is_true(&on) ? 1 : 0);
  }
  if (const json* reply = answer(input, "osrefinement/devicecontrol")) {
    const json* control = member(*reply, "devicecontrol");
    for (const char* part : {"currentdevices", "whitelist"})
      if (const json* item = control ? member(*control, part) : nullptr; item && member(*item, "state"))
        out.add("kestrum_device_control_enabled", "gauge",
                "Whether device control is on: currentdevices (only the devices present now) or whitelist "
                "(only the allowed device classes).",
                {{"control", part}}, is_true(member(*item, "state")) ? 1 : 0);
    const json* allowed = control ? member(*control, "whitelist") : nullptr;
    if (const json* list = allowed ? member(*allowed, "list") : nullptr; list && list->is_object())
      for (const auto& [device_class, on] : list->items())
        out.add("kestrum_device_control_class_allowed", "gauge", "Whether each device class is on the allow list.",
                {{"class", device_class}}, is_true(&on) ? 1 : 0);
  }
}

}  // namespace

std::vector<MetricsQuestion> metrics_questions(const std::vector<std::string>& plugins) {
  auto has = [&](const char* name) { return std::find(plugins.begin(), plugins.end(), name) != plugins.end(); };
  std::vector<MetricsQuestion> questions;
  for (const auto& name : plugins)
    if (name != "general") questions.push_back({"version/" + name, name, "api/v1/" + name + "/version"});
  if (has("toolbench")) {
    for (const char* path : kJobTools)
      questions.push_back({std::string("toolbench/") + path, "toolbench", "api/v1/toolbench/" + std::string(path) + "/state"});
    for (const char* path : kMonitors)
      questions.push_back({std::string("toolbench/") + path, "toolbench", "api/v1/toolbench/" + std::string(path) + "/state"});
  }
  if (has("lockdown"))
    questions.push_back({"lockdown/unifiedwritefilter", "lockdown", "api/v1/lockdown/state?item=unifiedwritefilter"});
  if (has("osrefinement"))
    questions.push_back({"osrefinement/devicecontrol", "osrefinement", "api/v1/osrefinement/state?item=devicecontrol"});
  return questions;
}

std::string render_metrics(const MetricsInput& input) {
  Exposition out;
  out.add("kestrum_hub_info", "gauge", "The hub's version.", {{"version", KESTRUM_HUB_VERSION}}, 1);
  plugins(input, out);
  toolbench_jobs(input, out);
  monitors(input, out);
  logs(input, out);
  protection(input, out);
  for (const auto& source : input.asked)
    out.add("kestrum_metrics_source_up", "gauge",
            "Whether the plugin client answered the hub's question for this scrape in time.", {{"source", source}},
            input.answers.count(source) ? 1 : 0);
  return out.text();
}

double timestamp_seconds(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S%z", &tm);
  if (end == nullptr || *end != '\0') return -1;
  const long offset = tm.tm_gmtoff;
  const std::time_t utc = ::timegm(&tm);
  if (utc == static_cast<std::time_t>(-1)) return -1;
  return static_cast<double>(utc - offset);
}

}  // namespace kestrum::hub
