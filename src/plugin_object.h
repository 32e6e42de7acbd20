// One plugin the agent serves: its entry from "pluginList", its loaded
// library and the library's four entry points.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "kestrum/plugin_abi.h"
#include "rll/shared_library.h"

class PluginObject {
 public:
  PluginObject() = default;
  /// Takes name, version, path and URI from the entry, which becomes the configuration.
  explicit PluginObject(const nlohmann::json& entry);

  /// Loads the library (lazy binding) and resolves Initialize, Uninitialize,
  /// DoCommand and RegisterCallback; logs why and returns false when that fails.
  bool LoadPluginLib();

  int initialize(const char* config_text) const;
  int do_command(const char* request, char* result);

  const std::string& name() const { return pluginName; }
  const nlohmann::json& config() const { return configuration; }

 private:
  std::string pluginName;
  std::string pluginVersion;
  std::string pluginURI;
  std::string pluginPath;
  /// Shared by copies; never unloaded: a library stays mapped for the process's life.
  rll::shared_library* library = nullptr;
  nlohmann::json configuration;
  void* initializeFn = nullptr;
  void* uninitializeFn = nullptr;
  void* doCommandFn = nullptr;
  void* registerCallbackFn = nullptr;
};
