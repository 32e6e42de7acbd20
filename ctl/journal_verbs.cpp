// history, show and undo: the change journal through the hub's journal routes.
#include <ctime>
#include <iostream>

#include "failure.h"
#include "output.h"
#include "verbs.h"

namespace kestrum::ctl {

using nlohmann::json;

namespace {

std::string local_time(const json& seconds) {
  if (!seconds.is_number_integer()) return "";
  std::time_t t = seconds.get<std::time_t>();
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm));
}

std::string who(const json& entry) {
  std::string out = entry.value("client", "");
  if (entry.contains("uid") && entry["uid"].is_number()) out += " (uid " + plain(entry["uid"]) + ")";
  return out.empty() ? "-" : out;
}

std::string status_of(const json& entry) {
  std::string out = entry.value("outcome", "");
  if (entry.contains("status") && entry["status"].is_number()) out += " " + plain(entry["status"]);
  if (entry.contains("undone_by") && entry["undone_by"].is_number())
    out += ", undone by " + plain(entry["undone_by"]);
  return out;
}

}  // namespace

int run_history(HubClient& hub, const Options& options, const HistoryOptions& filter) {
  std::string path = HubClient::api_path({"journal", "history"}) + "?limit=" +
                     std::to_string(filter.limit) + "&offset=" + std::to_string(filter.offset);
  if (!filter.plugin.empty()) {
    // A plugin name is a plain word; anything else would change the query.
    for (char c : filter.plugin)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
        throw Failure(Exit::usage, "not a plugin name: " + filter.plugin);
    path += "&plugin=" + filter.plugin;
  }
  if (filter.uid) path += "&uid=" + std::to_string(*filter.uid);
  json result = hub.result(path);
  const json entries = result.value("entries", json::array());
  if (options.json) {
    print_json(entries);
    return 0;
  }
  if (entries.empty()) {
    std::cout << "no changes recorded\n";
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& e : entries)
    rows.emplace_back(plain(e["id"]), local_time(e["time"]) + "  " + e.value("plugin", "") + " " +
                                          e.value("action", "") + "  " + who(e) + "  " +
                                          status_of(e) + "  " + plain(e["images"]) + " changed");
  print_rows(rows);
  return 0;
}

int run_show(HubClient& hub, const Options& options, std::int64_t entry) {
  json result = hub.result(HubClient::api_path({"journal", "show"}) + "?entry=" + std::to_string(entry));
  if (options.json) {
    print_json(result);
    return 0;
  }
  const json e = result.value("entry", json::object());
  print_rows({{"entry", plain(e["id"])},
              {"time", local_time(e["time"])},
              {"who", who(e)},
              {"change", e.value("plugin", "") + " " + e.value("action", "")},
              {"body", e.contains("body") ? e["body"].dump() : ""},
              {"outcome", status_of(e)}});
  for (const auto& change : result.value("changes", json::array())) {
    std::cout << "\n" << change.value("kind", "") << " " << change.value("target", "");
    if (!change.value("existed", true)) std::cout << " (created)";
    if (change.contains("exists_after") && change["exists_after"] == false) std::cout << " (removed)";
    std::cout << "\n";
    if (change.contains("diff")) std::cout << plain(change["diff"]);
    if (change.contains("before")) std::cout << "before: " << plain(change["before"]) << "\n";
  }
  return 0;
}

int run_undo(HubClient& hub, const Options& options, std::int64_t entry, bool force) {
  json result = hub.result(HubClient::api_path({"journal", "undo"}),
                           json{{"entry", entry}, {"force", force}});
  if (options.json) {
    print_json(result);
    return 0;
  }
  std::cout << "entry " << entry << " undone (as entry " << plain(result["entry"]) << ")\n";
  for (const auto& path : result.value("restored", json::array())) std::cout << "restored  " << plain(path) << "\n";
  for (const auto& command : result.value("followups", json::array())) std::cout << "ran       " << plain(command) << "\n";
  if (result.value("restart_needed", false)) std::cout << "a restart is needed for the change to take effect\n";
  return 0;
}

}  // namespace kestrum::ctl
