// The four entry points, the command table and the start of the workers that
// finish the long-running settings.
#include "command_table.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include "common.h"
#include "desktop_user.h"
#include "device_control.h"
#include "kestrum/host_globals.h"
#include "kestrum/plugin_abi.h"
#include "log_macros.h"
#include "long_settings.h"
#include "realtime.h"
#include "settings.h"
#include "state.h"
#include "kestrum/json_depth.h"

// extern "C" keeps the names unmangled so that they can be looked up by plain name; the visibility
// attribute exports them even in a build that hides symbols by default.
#define OSREFINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Indexed by Command, so the order must match the enum: entry 17 is "package" because CMD_PACKAGE
// is 17. A missing entry would leave a null pointer at the end, which name_to_command must not
// compare with.
const char* const CommandNames[CMD_COUNT] = {
    "state",         "notification", "softwareupdate", "hibernate",   "devicecontrol",
    "crashscreen",   "touchcontrol", "realtime",       "rt_benchmark", "energyall",
    "energysleep",   "energymode",   "hdmionoff",      "faststartup", "displaymanager",
    "powermanager",  "uart",         "package"};

// Same index as CommandNames; a new command needs its entry at the same place in the enum and in
// both tables. Index 6, for example, is CMD_TOUCHCONTROL, "touchcontrol" and Processtouchcontrol.
const Handler Handlers[CMD_COUNT] = {
    ProcessState,        ProcessNotification,  ProcessSoftwareupdate, ProcessHibernate,
    ProcessDevicecontrol, Processcrashscreen,  Processtouchcontrol,   ProcessRealtime,
    ProcessRtBenchmark,  Processenergyall,     Processenergysleep,    Processenergymode,
    Processhdmionoff,    Processfaststartup,   Processdisplaymanager, Processpowermanager,
    Processuart,         ProcessPackage};

// Keeps the query: "api/v1/osrefinement/state?item=crashscreen" gives "state?item=crashscreen".
// Text without a slash comes back whole.
std::string last_component(const std::string& uri) {
  auto slash = uri.rfind('/');
  return slash == std::string::npos ? uri : uri.substr(slash + 1);
}

// Called once by a worker: the envelope goes to the agent, which sends it on.
void completion(const std::string& request, const std::string& result) {
  nlohmann::json envelope = nlohmann::json::object();
  try {
    auto parsed = nlohmann::json::parse(request);
    // value() throws on anything but an object, so other JSON yields an envelope without these two
    // members. A member missing from an object becomes null.
    if (parsed.is_object()) {
      envelope["URI"] = parsed.value("URI", nlohmann::json());
      envelope["sessionid"] = parsed.value("sessionid", nlohmann::json());
    }
    envelope["result"] = nlohmann::json::parse(result);
  } catch (const nlohmann::json::exception& e) {
    KLOG_ERROR("[Plugin] bad completion result: %s", e.what());
    // URI and sessionid set before the failure stay in the envelope, so an unreadable worker
    // result can still be matched to its request.
    envelope["result"] = {{"errmsg", "ERROR"}, {"status", 500}};
  }
  callbackResultQueue.push(compactJson(envelope));
}

// Runs one worker to its end; an exception on a worker thread would end the agent.
void run_worker(Command command, std::string request) {
  // The request is taken by value, so the worker owns its text after the caller's buffer is gone.
  try {
    if (command == CMD_HIBERNATE)
      ProcessHibernate_async(std::move(request), completion);
    else
      ProcessSoftwareupdate_async(std::move(request), completion);
  } catch (const std::exception& e) {
    KLOG_ERROR("[Plugin] worker failed: %s", e.what());
  }
}

// contains() comes first because operator[] on a const object requires the key to exist.
bool is_text_member(const nlohmann::json& request, const char* name) {
  return request.contains(name) && request[name].is_string();
}

// The "result" of one request; every fault becomes a status inside it.
nlohmann::json answer(const nlohmann::json& parsed, const char* request) {
  if (parsed.is_discarded() || !parsed.is_object() || !is_text_member(parsed, "URI") ||
      !is_text_member(parsed, "method") || !is_text_member(parsed, "sessionid")) {
    return {{"errmsg", "BAD_REQUEST"}, {"status", 400}};
  }
  std::printf("%s\n", parsed.dump(4, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::string uri = parsed["URI"];
  std::printf("URI: %s\nmethod: %s\nsessionid: %s\n", uri.c_str(),
              parsed["method"].get<std::string>().c_str(),
              parsed["sessionid"].get<std::string>().c_str());
  std::printf("\"%s\"\n", last_component(uri).c_str());
  std::string word = command_word(uri);
  Command command = name_to_command(word);
  std::vector<char> work(kestrum::kResultBufferSize, '\0');
  if (command == CMD_COUNT) {
    std::printf("Warning!! %s is not support.\n", word.c_str());
    errHandler(work.data(), 404);
    return nlohmann::json::parse(work.data());
  }
  std::printf("Command is %s\n", word.c_str());
  kestrum::desktop_user_new_request();
  try {
    Handlers[command](request, work.data(), nullptr, nullptr);
    return nlohmann::json::parse(work.data());
  } catch (const nlohmann::json::exception& e) {
    KLOG_WARN_GREEN("[Plugin] bad request for %s: %s", word.c_str(), e.what());
    return {{"errmsg", "BAD_REQUEST"}, {"status", 400}};
  } catch (const kestrum::NoDesktopUser& e) {
    return {{"errmsg", e.what()}, {"status", 503}};
  } catch (const std::exception& e) {
    KLOG_ERROR("[Plugin] %s failed: %s", word.c_str(), e.what());
    return {{"errmsg", "ERROR"}, {"status", 500}};
  }
}

}  // namespace

// Starts at 100, the value getProgressInfo shows as "Completed", so nothing appears to be running
// before the first change.
std::atomic<int> update_sync{100};
std::atomic<int> hibernate_sync{100};

Command name_to_command(const std::string& word) {
  for (int i = 0; i < CMD_COUNT; ++i)
    if (word == CommandNames[i]) return static_cast<Command>(i);
  return CMD_COUNT;
}

std::string command_to_name(int command) {
  return command >= 0 && command < CMD_COUNT ? CommandNames[command] : "";
}

// This library's own "functionList", kept at Initialize: the shared
// pluginConfig ends up holding the entry of whichever library the agent
// initialised last, whose aliases are not ours.
static nlohmann::json ownFunctionList;

// If "functionList" holds {"energyall":{"cmd":"powersaving"}}, a URI ending in "/powersaving"
// gives "energyall". The comparison includes the query, so "powersaving?x=1" does not match that
// entry and gives "powersaving".
std::string command_word(const std::string& uri) {
  std::string last = last_component(uri);
  auto pieces = SeperateString(last, "?");
  // front() on an empty list is undefined, hence the test; the empty word then leads to CMD_COUNT.
  std::string word = pieces.empty() ? "" : pieces.front();
  if (ownFunctionList.is_object()) {
    // Entries are visited in key order, so if two share a "cmd" the first key wins.
    for (const auto& [key, entry] : ownFunctionList.items()) {
      if (entry.is_object() && entry.contains("cmd") && entry["cmd"] == last) return key;
    }
  }
  return word;
}

// 99 passes neither range and is not 100, so it gives the empty text, as does anything above 100.
// Negative values fall in the first range.
std::string getProgressInfo(int progress) {
  if (progress <= 50) return "Changing configuration, please wait...";
  if (progress <= 98) return "Changing configuration, almost done...";
  if (progress == 100) return "Completed";
  std::printf("error progress\n");
  return "";
}

void startWorker(Command command, const std::string& request) {
  // std::thread copies the request before this returns, so the caller may release its text at
  // once. A detached worker cannot be joined; its outcome comes back through callbackResultQueue.
  std::thread(run_worker, command, request).detach();
}

OSREFINE_EXPORT int Initialize(const char* config, void*, void*) {
  try {
    std::printf("The command is %s \n", config ? config : "");
    // A null configuration is parsed as empty text, which throws and is logged. Initialize carries
    // on from there with an unchanged ownFunctionList and still returns 1.
    pluginConfig = nlohmann::json::parse(config ? config : "");
    std::printf("%s\n", pluginConfig.dump(4, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    if (pluginConfig.is_object() && pluginConfig.contains("functionList"))
      ownFunctionList = pluginConfig["functionList"];
  } catch (const nlohmann::json::exception& e) {
    KLOG_ERROR("[Plugin] configuration is not JSON: %s", e.what());
  }
  // The real-time scripts are started by bare name. The agent runs in its own
  // folder (plugins/osrefinement) of whatever tree it was installed to, so its
  // scripts folder is found there as well as at the device's install path.
  const std::filesystem::path installed_scripts = "/usr/local/kestrum/plugins/osrefinement/scripts";
  add_env(installed_scripts.c_str());
  // With an error code, current_path() reports failure without throwing. The result would then be
  // the bare relative path "scripts", which the test of ec keeps out.
  std::error_code ec;
  const auto own_scripts = std::filesystem::current_path(ec) / "scripts";
  if (!ec && own_scripts != installed_scripts) add_env(own_scripts.c_str());
  initRtBenchmarkParam();
  std::fflush(stdout);
  return 1;
}

OSREFINE_EXPORT int Uninitialize(const char* text) {
  std::printf("The command is %s \n", text ? text : "");
  return 1;
}

OSREFINE_EXPORT int DoCommand(const char* request, char* result, void*, void*) {
  if (request == nullptr || result == nullptr) return 1;
  std::printf("The command is %s \n", request);
  auto parsed = kestrum::parse_outside_json(request);
  nlohmann::json envelope = nlohmann::json::object();
  if (parsed.is_object()) {
    if (parsed.contains("URI")) envelope["URI"] = parsed["URI"];
    if (parsed.contains("sessionid")) envelope["sessionid"] = parsed["sessionid"];
  }
  envelope["result"] = answer(parsed, request);
  if (!copyResult(result, compactJson(envelope))) {
    envelope["result"] = {{"errmsg", "result too large"}, {"status", 500}};
    copyResult(result, compactJson(envelope));
  }
  std::fflush(stdout);
  return 1;
}

OSREFINE_EXPORT int RegisterCallback(const char* request, void*) {
  if (request == nullptr) return 1;
  std::printf("\033[34mThe API is %s \n\033[0m", request);
  std::printf("start to call back\n");
  try {
    auto parsed = kestrum::parse_outside_json(request);
    if (!parsed.is_object()) throw std::invalid_argument("request is not a JSON object of usable depth");
    std::string uri = parsed.value("URI", "");
    std::printf("async_pluginfunction : %s\n", last_component(uri).c_str());
    startWorker(command_word(uri) == "hibernate" ? CMD_HIBERNATE : CMD_SOFTWAREUPDATE, request);
  } catch (const std::exception& e) {
    KLOG_ERROR("[Plugin] RegisterCallback: %s", e.what());
  }
  std::fflush(stdout);
  return 1;
}
