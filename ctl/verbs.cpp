#include "verbs.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "failure.h"
#include "kestrum/json_depth.h"
#include "output.h"
#include "progress.h"

namespace kestrum::ctl {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kPollEvery = std::chrono::seconds(1);
// How long follow_change waits for a first sign of progress before it settles for the change
// having been accepted.
constexpr auto kSilentStart = std::chrono::seconds(10);

// Yields null for a missing name and also when `doc` is not an object, so lookups can be nested,
// as in follow_change, without throwing.
json member(const json& doc, const std::string& name) {
  return doc.is_object() && doc.contains(name) ? doc[name] : json();
}

std::string state_path(const std::string& plugin, const std::string& item) {
  return HubClient::api_path({plugin, "state"}) + "?item=" + item;
}

// Tool runs that have not ended yet.
bool tool_busy(const json& state) {
  // A missing state is null and equals none of these words, so it counts as ended and a waiting
  // loop stops.
  const json word = member(state, "state");
  return word == "running" || word == "stopping" || word == "pending" || word == "starting";
}

// Called between queries, so the limit is noticed after a query returns, not in the middle of one.
void check_deadline(Clock::time_point deadline, const std::string& what) {
  if (Clock::now() > deadline) throw Failure(Exit::refused, what + " did not end in time (see --timeout)");
}
}  // namespace

namespace {
// The largest file a body or a snapshot is read from.
constexpr std::size_t kMaxJsonFileBytes = 4u << 20;
}  // namespace

json read_json_argument(const std::string& argument) {
  std::string text = argument;
  if (!argument.empty() && argument[0] == '@') {
    const std::string name = argument.substr(1);
    std::ifstream file;
    std::istream* in = &std::cin;
    if (name != "-") {
      file.open(name);
      if (!file) throw Failure(Exit::usage, "cannot read " + name);
      in = &file;
    }
    // A settings snapshot is a few kilobytes; reading an unbounded file would only cost memory.
    text.resize(kMaxJsonFileBytes + 1);
    in->read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in->gcount()));
    if (text.size() > kMaxJsonFileBytes)
      throw Failure(Exit::usage, name + " is larger than " + std::to_string(kMaxJsonFileBytes >> 20) + " MB");
  }
  if (kestrum::json_too_deep(text))
    throw Failure(Exit::usage, "not usable JSON: " + argument + " nests deeper than " +
                                   std::to_string(kestrum::kMaxJsonDepth) + " levels");
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) throw Failure(Exit::usage, "not valid JSON: " + argument);
  return value;
}

// Collects what can be had: a plugin that fails to give its version gets "-" and the rest are
// still asked. Only a failure of the plugin list itself ends the verb.
int run_status(HubClient& hub, const Options& options, std::uint16_t port) {
  json plugins = member(hub.call("/api/v1/plugins/list"), "plugins");
  if (!plugins.is_array()) plugins = json::array();
  json versions = json::object();
  for (const auto& name : plugins) {
    if (!name.is_string()) continue;
    try {
      json result = hub.result(HubClient::api_path({name.get<std::string>(), "version"}));
      // A version that is not a string is shown as "-" too, like a failed query.
      versions[name.get<std::string>()] = member(result, "version").is_string() ? result["version"] : json("-");
    } catch (const Failure&) {
      versions[name.get<std::string>()] = "-";  // genplug has no version command
    }
  }
  json system;
  for (const char* source : {"osrefinement", "general"})
    if (std::find(plugins.begin(), plugins.end(), source) != plugins.end()) {
      try {
        // The first source that answers wins. If osrefinement fails, general is tried; if neither
        // answers, `system` stays null and the text output has no system rows.
        system = hub.result(HubClient::api_path({source, "systeminfo"}));
        break;
      } catch (const Failure&) {
      }
    }
  // Drops the reply's own status, which does not describe the system.
  if (system.is_object()) system.erase("status");

  json status = {{"hub", {{"running", true}, {"address", "127.0.0.1:" + std::to_string(port)}}},
                 {"plugins", plugins},
                 {"versions", versions},
                 {"system", system}};
  if (options.json) {
    print_json(status);
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> rows = {
      {"hub", "running on 127.0.0.1:" + std::to_string(port)}};
  for (const auto& [name, version] : versions.items()) rows.emplace_back("plugin " + name, plain(version));
  if (system.is_object())
    for (const char* field : {"osName", "osVersion", "osKernel", "arch", "processor", "platform", "memory"})
      if (system.contains(field)) rows.emplace_back(field, plain(system[field]));
  print_rows(rows);
  return 0;
}

int run_get(HubClient& hub, const Options& options, const std::string& plugin, const std::string& item) {
  json result = hub.result(state_path(plugin, item));
  options.json ? print_json(result) : print_flat(result);
  return 0;
}

// Polls the item once per second and ends in one of several ways: an error message or a state that
// did not take effect throws, as does the time limit; progress of 100, a "done" state, or progress
// that disappears after being seen returns the last reply. An item that never shows progress is
// taken as accepted after the silent period.
json follow_change(HubClient& hub, const Options& options, const std::string& plugin, const std::string& action,
                   const json& body) {
  const auto deadline = Clock::now() + options.wait_limit;
  // Some changes report progress only once their worker has begun.
  const auto silent_until = Clock::now() + kSilentStart;
  // Tells a missing "sync" before the worker has begun from one that went away because the work
  // ended.
  bool seen = false;
  Progress progress(plugin + " " + action);
  for (;;) {
    // The worker sets its progress to 0 first; ask after it has started.
    std::this_thread::sleep_for(kPollEvery);
    json state = hub.result(state_path(plugin, action));
    json item = member(state, action);
    json sync = member(item, "sync");
    json percent = member(sync, "progress");
    // Tested before the progress, so an error reported along with 100 percent still counts as a
    // failure.
    if (auto error = member(item, "errmsg"); error.is_string() && !error.get<std::string>().empty()) {
      progress.finish("failed");
      throw Failure(Exit::refused, "refused by the device: " + error.get<std::string>());
    }
    if (percent.is_number()) {
      seen = true;
      progress.update(percent.get<int>());
      if (percent.get<int>() >= 100) {
        // Confirmed by reading the state back, as the device's handlers do.
        json wanted = member(body, "state"), now = member(item, "state");
        // If the body asks for true and the item still says false at 100 percent, the change is
        // refused. Bodies without a boolean "state" skip this comparison and rely on the progress
        // alone.
        if (wanted.is_boolean() && now.is_boolean() && wanted != now) {
          progress.finish("failed");
          throw Failure(Exit::refused, "refused by the device: " + action + " is still " + now.dump());
        }
        progress.finish("done");
        return state;
      }
    } else if (member(sync, "state") == "done" || (sync.is_null() && seen)) {
      // Some items end without a 100: they say "done", or their "sync" is gone after a number such
      // as 80 was seen.
      progress.finish("done");
      return state;
    } else if (sync.is_null() && Clock::now() > silent_until) {
      // Reached only when no number was ever seen and "sync" is still missing after the ten
      // seconds of kSilentStart.
      progress.finish("accepted; the device reports no progress for it");
      return state;
    }
    check_deadline(deadline, plugin + " " + action);
  }
}

int run_set(HubClient& hub, const Options& options, const std::string& plugin, const std::string& action,
            const json& body) {
  json result = hub.result(HubClient::api_path({plugin, action}), body);
  // Only 202 means that work is still going on. Any other reply is already the final result, and
  // for a followed change the last state replaces the reply.
  if (member(result, "status") == 202) result = follow_change(hub, options, plugin, action, body);
  if (options.json) print_json(result);
  else std::cout << plugin << " " << action << ": done\n";
  return 0;
}

int run_tool(HubClient& hub, const Options& options, const std::string& category, const std::string& tool,
             const std::string& action, const std::optional<json>& parameters, bool wait) {
  // "state" is a read; every other action is a change with its parameters.
  std::optional<json> body = parameters;
  // An action without parameters still sends an empty object, since a missing body is kept for the
  // read.
  if (!body && action != "state") body = json::object();
  json result = hub.result(HubClient::api_path({"toolbench", category, tool, action}), body);
  if (wait) {
    const auto deadline = Clock::now() + options.wait_limit;
    const auto started = Clock::now();
    Progress progress(tool);
    // Queried once before the loop, so a tool that has already ended is reported without a sleep.
    json state = hub.result(HubClient::api_path({"toolbench", category, tool, "state"}));
    while (tool_busy(state)) {
      check_deadline(deadline, tool);
      json percent = member(state, "progress");
      if (percent.is_number()) progress.update(percent.get<int>());
      std::this_thread::sleep_for(kPollEvery);
      state = hub.result(HubClient::api_path({"toolbench", category, tool, "state"}));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    // Prefers the tool's result and falls back to its state word when it has none, so the closing
    // line always has something to show.
    const std::string outcome = plain(member(state, "result").is_null() ? member(state, "state") : state["result"]);
    progress.finish(outcome + " after " + std::to_string(seconds) + " s");
    result = state;
  }
  options.json ? print_json(result) : print_flat(result);
  // With waiting, this looks at the final state; without it, at the reply to the action. A missing
  // "result" gives 0.
  return member(result, "result") == "failed" ? static_cast<int>(Exit::refused) : 0;
}

}  // namespace kestrum::ctl
