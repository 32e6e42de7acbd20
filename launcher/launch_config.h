// The suite configuration (config/app.yaml) and the launch records built from
// it; the interface configuration (config/interface.yaml) it leads to.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "interface_config.h"

namespace kestrum::launcher {

inline constexpr const char* AppConfigFilePath = "./config/app.yaml";
using kestrum::IntfConfigFilePath;

struct Command_config {
  std::string Name;  // "name"
  std::string Path;  // "path", relative to the root
  std::string Args;  // "args", split at white space (plugins only)
};

// The interface configuration, shared with the hub's clients.
using kestrum::Interface_config;
using kestrum::IntfRead;
using kestrum::Network_config;
using kestrum::describe;
using kestrum::encode_intf_config;
using kestrum::read_intf_config;
using kestrum::save_intf_config;

struct App_config {
  Command_config Frontend;              // "frontend"
  Command_config Backend;               // "backend"
  std::vector<Command_config> Plugins;  // "plugins"
  Network_config Network;               // "network"
  bool Daemon_mode = false;             // "daemon_mode"
  int Request_timeout_seconds = kestrum::kDefaultRequestTimeoutSeconds;  // "request_timeout_seconds"
};

/// One program to start. `cmd` is the child's pid once started (0 before).
struct Exec_cmd {
  std::string exec_cmd_name;
  std::string exec_cmd_method;
  std::vector<std::string> exec_cmd_args;
  pid_t cmd = 0;
};

struct LaunchTables {
  Exec_cmd backend_cmd;
  Exec_cmd frontend_cmd;
  std::map<std::string, Exec_cmd> plugins_cmd_map;
};

/// Decodes `text`; keys it does not know are ignored and a value of the wrong
/// type leaves its field zero. `error` receives the first problem, if any.
App_config decode_app_config(const std::string& text, std::string& error);

/// Reads <root>/config/app.yaml, logging what it got; all zero when unreadable.
App_config read_app_config(const std::string& root);

/// The launch records for `cfg`. Plugins whose executable is missing are left
/// out; a later plugin of the same name replaces an earlier one.
LaunchTables load_cmd_setting(const App_config& cfg, const std::string& root, bool with_frontend);

/// Splits at runs of white space; blanks only give no arguments.
std::vector<std::string> split_args(const std::string& text);

/// The field-named form for the logs: {Frontend:{Name:... } ... Daemon_mode:false}.
std::string describe(const App_config& cfg);

/// Logs the effective and real user and group ids.
void get_user_authority();

}  // namespace kestrum::launcher
