// The agent's configuration: hub address and port, and the plugins it loaded.
#pragma once

#include <map>
#include <string>

#include "plugin_object.h"

struct AgentConfig {
  std::string serverIP;
  std::string serverPort;
  /// Loaded plugins by key, visited in ascending key order.
  std::map<std::string, PluginObject> pluginMap;
};

/// Reads "key: value" lines (first two tokens; indentation ignored; later lines win).
/// Prints "Unable to open file: PATH" on standard error and returns nothing when unreadable.
std::map<std::string, std::string> parseYAML(const std::string& path);

/// Reads both configurations, loads and initialises every listed plugin that
/// loads. Returns true on failure (the agent configuration is unusable).
bool initConfig(const std::string& interface_path, const std::string& config_path,
                AgentConfig& config);
