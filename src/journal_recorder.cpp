#include "journal_recorder.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <chrono>

#include "journal.h"
#include "journal_routes.h"
#include "log_macros.h"
#include "request_handler.h"

namespace journal = kestrum::journal;
using nlohmann::json;

namespace {

constexpr const char* kEntryVariable = "KESTRUM_JOURNAL_ENTRY";
constexpr const char* kStateVariable = "KESTRUM_STATE_DIR";
// The suite's configuration, from the agent's folder (plugins/osrefinement).
constexpr const char* kAppConfig = "../../config/app.yaml";
constexpr std::int64_t kPruneEvery = 100;

// Both variables exist before any thread starts (static initialisation), so
// the request thread only ever replaces their values in place.
const bool environment_ready = [] {
  ::setenv(kEntryVariable, "0", 1);
  ::setenv(kStateVariable, journal::state_dir().c_str(), 0);
  return true;
}();

std::mutex journal_lock;
std::unique_ptr<journal::Journal> the_journal;
bool journal_failed = false;

// The journal, opened on first use; entries left running by an earlier life
// of the agent are marked interrupted then, and old entries pruned.
journal::Journal* open_journal() {
  if (the_journal || journal_failed) return the_journal.get();
  try {
    the_journal = std::make_unique<journal::Journal>(journal::state_dir());
    if (int n = the_journal->mark_interrupted())
      KLOG_WARN("[Agent] %d journal entries were interrupted", n);
    the_journal->prune(journal::read_limits(kAppConfig), ::time(nullptr));
  } catch (const journal::Error& e) {
    KLOG_ERROR("[Agent] Change journal unavailable: %s", e.what());
    journal_failed = true;
  }
  return the_journal.get();
}

struct Parsed {
  std::string plugin, command, action, query, method;
  json param, client;
};

std::optional<Parsed> parse(const std::string& request) {
  json doc = json::parse(request, nullptr, false);
  if (!doc.is_object() || !doc.contains("URI") || !doc["URI"].is_string()) return std::nullopt;
  std::string uri = doc["URI"].get<std::string>();
  Parsed p;
  if (auto q = uri.find('?'); q != std::string::npos) {
    p.query = uri.substr(q + 1);
    uri.resize(q);
  }
  auto elements = split_uri(uri);
  if (elements.size() < 4) return std::nullopt;
  p.plugin = elements[2];
  p.command = elements.back();
  for (std::size_t i = 3; i < elements.size(); ++i) p.action += (i > 3 ? "/" : "") + elements[i];
  p.method = doc.value("method", "");
  p.param = doc.value("param", json::object());
  p.client = doc.value("client", json::object());
  return p;
}

journal::NewEntry new_entry(const Parsed& p) {
  journal::NewEntry e;
  e.plugin = p.plugin;
  e.action = p.action;
  e.body = p.param;
  if (p.client.is_object()) {
    if (p.client.contains("uid") && p.client["uid"].is_number_unsigned())
      e.uid = p.client["uid"].get<uid_t>();
    if (p.client.contains("name") && p.client["name"].is_string())
      e.client = p.client["name"].get<std::string>();
  }
  return e;
}

// The status an answer envelope reports: its result's "status", 200 for a
// result without one, 500 for an error envelope.
int answer_status(const std::string& answer) {
  json doc = json::parse(answer, nullptr, false);
  if (!doc.is_object()) return 500;
  if (doc.value("URI", "") == "api/v1/common/error") return 500;
  const json& result = doc.contains("result") ? doc["result"] : json();
  if (result.is_object() && result.contains("status") && result["status"].is_number_integer())
    return result["status"].get<int>();
  return 200;
}

std::string envelope(const std::string& request, json result) {
  json doc = json::parse(request, nullptr, false);
  json out = {{"URI", doc.value("URI", "")}, {"sessionid", doc.value("sessionid", "")},
              {"result", std::move(result)}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_change(const Parsed& p, const AgentConfig& config) {
  return p.method == "POST" && config.pluginMap.count(p.plugin) != 0 &&
         new_name_to_command(p.command) == 4;
}

void set_entry_variable(std::int64_t id) { ::setenv(kEntryVariable, std::to_string(id).c_str(), 1); }

}  // namespace

std::string record_request(const std::string& request, AgentConfig& config,
                           const std::function<std::string()>& answer) {
  (void)environment_ready;
  std::optional<Parsed> p;
  if (request.size() <= 64 * 1024) p = parse(request);
  const bool journal_route = p && p->plugin == "journal";
  if (!p || (!journal_route && !is_change(*p, config))) return answer();

  std::unique_lock lock(journal_lock);
  journal::Journal* j = open_journal();
  if (journal_route) {
    if (!j) return envelope(request, {{"status", 503}, {"errmsg", "the change journal is unavailable"}});
    if (p->command != "undo" || p->method != "POST")
      return envelope(request, answer_journal(*j, p->command, p->query, p->param, 0));
  }
  if (!j) {
    lock.unlock();
    return answer();
  }

  const auto started = std::chrono::steady_clock::now();
  std::int64_t id = 0;
  try {
    journal::NewEntry e = new_entry(*p);
    if (journal_route && p->param.is_object() && p->param.contains("entry") &&
        p->param["entry"].is_number_integer())
      e.undoes = p->param["entry"].get<std::int64_t>();
    id = j->begin(e);
  } catch (const journal::Error& e) {
    KLOG_ERROR("[Agent] Journal entry not recorded: %s", e.what());
  }
  set_entry_variable(id);
  std::string out;
  if (journal_route) {
    out = envelope(request, answer_journal(*j, p->command, p->query, p->param, id));
  } else {
    // The library's scripts write before-images meanwhile (another connection).
    lock.unlock();
    out = answer();
    lock.lock();
  }
  if (id != 0) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    try {
      j->finish(id, answer_status(out), ms);
      // Retention is applied now and then, not on every change.
      if (id % kPruneEvery == 0)
        j->prune(journal::read_limits(kAppConfig), ::time(nullptr));
    } catch (const journal::Error& e) {
      KLOG_ERROR("[Agent] Journal entry %lld not finished: %s", static_cast<long long>(id),
                 e.what());
    }
  }
  return out;
}

void record_callback(const std::string& text) {
  std::optional<Parsed> p = parse(text);
  if (!p) return;
  std::lock_guard lock(journal_lock);
  journal::Journal* j = open_journal();
  if (!j) return;
  try {
    if (auto id = j->accepted_entry(p->plugin, p->action)) {
      const int status = answer_status(text);
      j->complete(*id, status >= 200 && status < 300 ? journal::kDone : journal::kFailed);
    }
  } catch (const journal::Error& e) {
    KLOG_ERROR("[Agent] Journal outcome not recorded: %s", e.what());
  }
}

void journal_started() {
  std::lock_guard lock(journal_lock);
  open_journal();
}
