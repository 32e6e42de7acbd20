// The agent's configuration: hub address and port, and the plugins it loaded.
#pragma once

#include <map>
#include <string>

#include "library_gate.h"
#include "plugin_object.h"

struct AgentConfig {
  std::string serverIP;
  std::string serverPort;
  /// Loaded plugins by key, visited in ascending key order.
  std::map<std::string, PluginObject> pluginMap;
  /// When set, library calls wait until it opens (the libraries initialise
  /// after the connection has started); when null they are initialised already.
  const LibraryGate* librariesReady = nullptr;
};

/// Reads "key: value" lines (first two tokens; indentation ignored; later lines win).
/// Prints "Unable to open file: PATH" on standard error and returns nothing when unreadable.
std::map<std::string, std::string> parseYAML(const std::string& path);

/// Reads both configurations and loads every listed plugin that loads; unless
/// `initialise` is false, also initialises them (initialize_plugins). Returns
/// true on failure (the agent configuration is unusable).
bool initConfig(const std::string& interface_path, const std::string& config_path,
                AgentConfig& config, bool initialise = true);

/// Initialises the loaded plugins in ascending key order, each after its
/// entry has become the process-wide pluginConfig.
void initialize_plugins(const AgentConfig& config);
