#include "builtin_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/utsname.h>

#include "kestrum/host_globals.h"
#include "log_macros.h"
#include "platform.h"
#include "pro_exec.h"

namespace {

// Output of one script or command is held to this many bytes.
constexpr std::size_t kScriptOutputBytes = 255;
constexpr std::size_t kVersionTextBytes = 99;

// Hands out a reference, not a copy, so the configuration must stay alive and unchanged until the
// answer is built. The cast is unchecked: a non-null pointer has to be a nlohmann::json.
const nlohmann::json& config_of(void* plugin_config) {
  return plugin_config != nullptr ? *static_cast<const nlohmann::json*>(plugin_config)
                                  : pluginConfig;
}

// A missing member, a member of another type and an `object` that is no JSON object all give an
// empty string, so the commands still answer when the configuration failed to parse.
std::string text_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string without_quotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// Command output held to the size of the answer's fixed buffers; a longer
// output loses its incomplete last record (after the last `separator`), never
// yields a cut value.
std::string run_limited(const std::string& command, bool keep_newlines, std::size_t limit,
                        char separator) {
  std::string output;
  execCmd(command, &output, keep_newlines);
  // With a limit of 255 and the last '#' at index 240, the first 241 bytes stay, separator
  // included. Without a separator in the kept part nothing stays, since even the first record may
  // be cut.
  if (output.size() > limit) {
    output.resize(limit);
    const std::size_t last = output.rfind(separator);
    output.resize(last == std::string::npos ? 0 : last + 1);
  }
  return output;
}

}  // namespace

void GetPluginCfg(const char* config_text) {
  // With exceptions turned off, bad text yields a discarded value; lookups in it find nothing, so
  // the commands answer with empty names and versions.
  pluginConfig = nlohmann::json::parse(config_text, nullptr, false);
}

void createResult(const char* request, char* result, const nlohmann::json& document,
                  std::size_t size) {
  // A request that is not a JSON object is replaced by an empty one, so the answer then holds
  // "result" alone. A "result" already in the request is overwritten.
  auto answer = nlohmann::json::parse(request, nullptr, false);
  if (!answer.is_object()) answer = nlohmann::json::object();
  answer["result"] = document;
  // Script output can hold bytes that are not valid UTF-8, on which dump() throws by default; the
  // replace handler writes the replacement character instead.
  const std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Clearing the whole buffer supplies the terminating zero for the copy below and leaves an empty
  // string on the early return. `size` must not exceed the real buffer.
  std::memset(result, 0, size);
  // The comparison keeps one byte for the zero: a buffer of 64 takes 63 bytes of text, not 64.
  if (text.size() >= size) {
    KLOG_ERROR("[Agent] Answer of %zu bytes does not fit its buffer of %zu", text.size(),
                    size);
    return;
  }
  std::memcpy(result, text.data(), text.size());
}

int execCmd(const std::string& command, std::string* output, bool keep_newlines) {
  kestrum::pro_exec::Outcome outcome;
  try {
    kestrum::pro_exec::Spawn spawn;
    spawn.path = "/bin/sh";
    spawn.args = {"-c", command};
    outcome = kestrum::pro_exec::run_to_end(spawn);
  } catch (const std::system_error& e) {
    KLOG_ERROR("[Agent] %s", e.what());
    return 1;
  }
  if (!keep_newlines) std::erase(outcome.output, '\n');
  if (output != nullptr) output->append(outcome.output);
  return 0;
}

std::string os_version_id(const std::string& path) {
  // As awk -F'"' '/VERSION_ID/ {print $2}' with its line breaks removed: the
  // text after the first quote, up to the next one, of every line that names
  // VERSION_ID. Read here rather than by a process per announced plugin.
  std::ifstream file(path, std::ios::binary);
  std::string version, line;
  while (std::getline(file, line)) {
    if (line.find("VERSION_ID") == std::string::npos) continue;
    const std::size_t open = line.find('"');
    if (open == std::string::npos) continue;
    const std::size_t close = line.find('"', open + 1);
    // For VERSION_ID="22.04" the quotes are at 11 and 17, so 17 - 11 - 1 = 5 characters are taken.
    // Without a closing quote the rest of the line counts, and several matching lines are joined.
    version += line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  // A text longer than its buffer has no complete value: none at all.
  return version.size() > kVersionTextBytes ? std::string() : version;
}

int GetVersion(const char* request, char* result, void* plugin_config, void*, std::size_t size) {
  const nlohmann::json answer = {{"status", 200},
                                 {"version", text_member(config_of(plugin_config), "pluginVersion")}};
  createResult(request, result, answer, size);
  return 0;
}

int GetList(const char* request, char* result, void* plugin_config, void*, std::size_t size) {
  const nlohmann::json answer = {
      {"status", 200},
      {"plugins", nlohmann::json::array({text_member(config_of(plugin_config), "pluginName")})}};
  createResult(request, result, answer, size);
  return 0;
}

int GetCapability(const char* request, char* result, void* plugin_config, void*,
                  std::size_t size) {
  const nlohmann::json& config = config_of(plugin_config);
  const std::string name = text_member(config, "pluginName");
  nlohmann::json answer = {{"status", 200}};
  answer[name] = {{"e", nlohmann::json::array()}};
  auto& offered = answer[name]["e"];

  const std::string version = os_version_id(kestrum::platform::system_path("/etc/os-release"));

  auto functions = config.find("functionList");
  if (functions != config.end() && functions->is_object()) {
    // Objects iterate in key order, so functions are offered sorted by name and not as the
    // configuration lists them.
    for (const auto& [function, entry] : functions->items()) {
      if (!entry.is_object()) continue;
      // A function without a "compatible" text is always offered. Otherwise the version must occur
      // in it as a substring: "22.04" is found in "20.04,22.04". An empty version is found in any
      // text, so an unknown OS version filters out nothing.
      auto compatible = entry.find("compatible");
      if (compatible != entry.end() && compatible->is_string() &&
          compatible->get<std::string>().find(version) == std::string::npos) {
        KLOG_INFO("[Plugin] The function %s is not supported on this OS.", function.c_str());
        continue;
      }
      nlohmann::json item = {{"n", text_member(entry, "cmd")}};
      if (auto it = entry.find("dialog"); it != entry.end()) item["dialog"] = *it;
      if (auto it = entry.find("item"); it != entry.end()) item["item"] = *it;
      offered.push_back(std::move(item));
    }
  }
  createResult(request, result, answer, size);
  return 0;
}

void add_script_pairs(nlohmann::json& result, const std::string& output) {
  std::istringstream pieces(output);
  std::string piece;
  while (std::getline(pieces, piece, '#')) {
    // Only the first '=' splits, so b="x=y" gives b the value x=y. Pieces without '=' are skipped,
    // and a repeated key replaces the earlier value.
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    result[without_quotes(piece.substr(0, eq))] = without_quotes(piece.substr(eq + 1));
  }
}

void add_network_lines(nlohmann::json& result, const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string name = line.substr(0, blank);
    if (!name.empty()) name.pop_back();  // "eth0:" names eth0
    // The first push turns the missing member into an array, so output without a usable line adds
    // no "network" at all. Each line becomes its own one-member object, which keeps several
    // addresses of one interface apart.
    result["network"].push_back({{name, line.substr(blank + 1)}});
  }
}

void add_disk_lines(nlohmann::json& result, const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first '#' only; later ones stay in the value, so root#1G#2G gives root the
    // value 1G#2G.
    const std::size_t hash = line.find('#');
    if (hash == std::string::npos) continue;
    result["disk"].push_back({{line.substr(0, hash), line.substr(hash + 1)}});
  }
}

int GetSystemInfo(const char* request, char* result, void*, void*, std::size_t size) {
  nlohmann::json answer = {{"status", 200}, {"osName", "Unknown"}, {"osVersion", "Unknown"}};
  if (auto release = kestrum::platform::os_release()) {
    const auto value = [&](const char* key) {
      auto it = release->find(key);
      return it != release->end() ? it->second : std::string("Unknown");
    };
    answer["osName"] = value("NAME");
    answer["osVersion"] = value("VERSION");
  } else {
    KLOG_ERROR("[Agent] Can not open /etc/os-release");
  }
  struct utsname names {};
  const auto machine = kestrum::platform::machine();
  const bool named = ::uname(&names) == 0;
  answer["arch"] = machine.value_or("Unknown");
  answer["osKernel"] = named ? std::string(names.release) : std::string("Unknown");
  answer["extInfo"] = "";
  const char* lang = std::getenv("LANG");
  answer["language"] = lang != nullptr ? lang : "";

  // The three scripts read different things; run together, the answer (which
  // the console's first menu waits for) takes as long as the slowest of them.
  auto run = [](const char* script, bool keep_newlines, char separator) {
    return std::async(std::launch::async, run_limited, std::string(script), keep_newlines,
                      kScriptOutputBytes, separator);
  };
  // The paths are relative to the working directory, so the process must run in a directory that
  // has scripts/ as its sibling. All three tasks start before the first get() waits.
  auto facts = run("../scripts/get_systeminfo.sh", false, '#');
  auto networks = run("../scripts/get_networkinfo.sh", true, '\n');
  auto disks = run("../scripts/get_diskinfo.sh", true, '\n');
  // Merging happens on this thread after each task's result is in, so the answer is never shared
  // between threads. The pairs come after the fixed members on purpose of order: a script that
  // prints osName=X replaces the name read from os-release.
  add_script_pairs(answer, facts.get());
  add_network_lines(answer, networks.get());
  add_disk_lines(answer, disks.get());
  createResult(request, result, answer, size);
  return 0;
}
