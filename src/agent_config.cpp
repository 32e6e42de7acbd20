/*
 * Builds an AgentConfig from an interface file of "key: value" lines and a JSON agent file. The
 * port comes from the first through parseYAML, the address and the plugin list from the second. A
 * listed plugin has to pass usable_entry and then load before it enters pluginMap, and one that
 * fails is skipped without failing the rest. Plugins are initialised only after the map is
 * complete, or later by the caller when initialise is false.
 */
#include "agent_config.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "builtin_commands.h"
#include "log_macros.h"

std::map<std::string, std::string> parseYAML(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream file(path);
  if (!file) {
    std::cerr << "Unable to open file: " << path << std::endl;
    return values;
  }
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string key, value;
    // A line needs two tokens, the first ending in a colon, so "network:" and "key:value" are both
    // skipped. The extraction is tested first because back() needs a key that is not empty.
    if (!(words >> key >> value) || key.back() != ':') continue;
    key.pop_back();
    // Nesting is lost, so equal keys under different parents overwrite each other. Quotes stay
    // part of the value.
    values[key] = value;
  }
  return values;
}

namespace {

// An entry is usable when its four required members are strings.
bool usable_entry(const std::string& key, const nlohmann::json& entry) {
  if (!entry.is_object()) {
    KLOG_ERROR("[Agent] Plugin %s: entry is not an object", key.c_str());
    return false;
  }
  for (const char* name : {"pluginName", "pluginVersion", "pluginPath", "URI"}) {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) {
      KLOG_ERROR("[Agent] Plugin %s: missing string \"%s\"", key.c_str(), name);
      return false;
    }
  }
  return true;
}

// Returns true, the failure value of initConfig, so that a caller can log and fail in one return
// statement.
bool config_error(const char* text) {
  KLOG_ERROR("[Agent] %s", text);
  std::cerr << text << std::endl;
  return true;
}

}  // namespace

bool initConfig(const std::string& interface_path, const std::string& config_path,
                AgentConfig& config, bool initialise) {
  // The port stays text and is empty when the file or the key is missing, which does not count as
  // a failure.
  std::string port;
  const auto interface = parseYAML(interface_path);
  if (auto it = interface.find("websocket_port"); it != interface.end()) port = it->second;

  std::ifstream file(config_path);
  if (!file) {
    KLOG_ERROR("[Agent] Failed to open config file");
    std::cerr << "Failed to open config file." << std::endl;
    return true;
  }
  const auto document = nlohmann::json::parse(file, nullptr, false);
  // Text that is not JSON gives a discarded value here, which is no object either, so both cases
  // end in this message.
  if (!document.is_object()) return config_error("Config file is not a JSON object.");
  auto ip = document.find("serverIP");
  if (ip == document.end() || !ip->is_string())
    return config_error("Config file has no string \"serverIP\".");

  // Address and port are stored before the plugin list is looked at, so they stay set even if a
  // bad "pluginList" makes the call fail.
  config.serverIP = ip->get<std::string>();
  config.serverPort = port;
  KLOG_INFO("[Agent] serverIP = %s", config.serverIP.c_str());
  KLOG_INFO("[Agent] serverPort = %s", config.serverPort.c_str());

  auto list = document.find("pluginList");
  if (list == document.end()) return false;
  if (!list->is_object()) return config_error("Config file \"pluginList\" is not an object.");
  for (const auto& [key, entry] : list->items()) {
    if (!usable_entry(key, entry)) continue;
    PluginObject plugin(entry);
    if (!plugin.LoadPluginLib()) continue;
    config.pluginMap.emplace(key, std::move(plugin));
  }
  if (initialise) initialize_plugins(config);
  return false;
}

void initialize_plugins(const AgentConfig& config) {
  for (const auto& [key, plugin] : config.pluginMap) {
    // The text is held in a local because both calls below take a pointer into it. GetPluginCfg
    // goes first so that the process-wide configuration is already this plugin's when its
    // initialize runs.
    const std::string text = plugin.config().dump();
    GetPluginCfg(text.c_str());
    plugin.initialize(text.c_str());
  }
}
