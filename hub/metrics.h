// Device health in the Prometheus text format: which questions the hub asks its
// plugin clients for a scrape, and the exposition made of their answers. Pure
// logic over JSON; metrics_route.cpp does the asking, the access and the cache.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrum::hub {

// One question for a scrape: what the answer is filed under, and the request.
struct MetricsQuestion {
  std::string source;  // e.g. "toolbench/stress/cpu_stress"
  std::string plugin;
  std::string uri;     // as a plugin client sees it, e.g. "api/v1/lockdown/state?item=..."
};

// The questions worth asking of the plugin clients now connected.
std::vector<MetricsQuestion> metrics_questions(const std::vector<std::string>& plugins);

// What a scrape gathered: the connected plugins and, per source, the answer
// (absent when the plugin gave none in time or answered with an error).
struct MetricsInput {
  std::vector<std::string> plugins;
  std::map<std::string, nlohmann::json> answers;
  std::vector<std::string> asked;  // every source asked, answered or not
};

// The exposition (text format 0.0.4), every name prefixed "kestrum_".
std::string render_metrics(const MetricsInput& input);

// A local date-time "2027-01-05T05:07:42+0000" as seconds since the epoch; -1
// when it is not one.
double timestamp_seconds(const std::string& text);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace kestrum::hub
