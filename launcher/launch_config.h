// The suite configuration (config/app.yaml), the interface configuration
// (config/interface.yaml) and the launch records built from them.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kestrum::launcher {

inline constexpr const char* AppConfigFilePath = "./config/app.yaml";
inline constexpr const char* IntfConfigFilePath = "./config/interface.yaml";

struct Command_config {
  std::string Name;  // "name"
  std::string Path;  // "path", relative to the root
  std::string Args;  // "args", split at white space (plugins only)
};

struct Network_config {
  int Http_port = 0;       // "http_port"
  int Websocket_port = 0;  // "websocket_port"
};

struct App_config {
  Command_config Frontend;              // "frontend"
  Command_config Backend;               // "backend"
  std::vector<Command_config> Plugins;  // "plugins"
  Network_config Network;               // "network"
  bool Daemon_mode = false;             // "daemon_mode"
};

struct Interface_config {
  Network_config Network;  // "network"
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

/// Writes <root>/config/interface.yaml, replacing it whole. Empty on success.
std::string save_intf_config(const std::string& root, const Interface_config& cfg);

/// The text save_intf_config writes.
std::string encode_intf_config(const Interface_config& cfg);

struct IntfRead {
  bool opened = false;
  std::string error;  // decoding problem; the ports decoded before it are kept
  Interface_config cfg;
};
IntfRead read_intf_config(const std::string& path);

/// Field-named forms for the logs: {Network:{Http_port:1 Websocket_port:2}}.
std::string describe(const App_config& cfg);
std::string describe(const Interface_config& cfg);

/// Logs the effective and real user and group ids.
void get_user_authority();

}  // namespace kestrum::launcher
