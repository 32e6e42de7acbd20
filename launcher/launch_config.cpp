#include "launch_config.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "root_dir.h"
#include "run_log.h"

namespace kestrum::launcher {
namespace {

// Decodes node[key] into `out` when present; a bad value is noted, not fatal.
template <typename T>
void decode_field(const YAML::Node& node, const char* key, T& out, std::string& error) {
  // Caught per field, so one bad value does not stop its neighbours: with "daemon_mode: maybe" the
  // conversion throws before the assignment and the field stays false.
  try {
    YAML::Node value = node[key];
    // A key written without a value is null in YAML and counts as absent, not as an error.
    if (value && !value.IsNull()) out = value.as<T>();
  } catch (const YAML::Exception& e) {
    // Only the first problem is kept; later ones must not overwrite it.
    if (error.empty()) error = std::string(key) + ": " + e.what();
  }
}

// A missing or null entry gives an empty record without an error; a scalar or list gives the same
// empty record and sets the error.
Command_config decode_command(const YAML::Node& node, std::string& error) {
  Command_config c;
  if (!node || node.IsNull()) return c;
  if (!node.IsMap()) {
    if (error.empty()) error = "command entry is not a mapping";
    return c;
  }
  decode_field(node, "name", c.Name, error);
  decode_field(node, "path", c.Path, error);
  decode_field(node, "args", c.Args, error);
  return c;
}

// Doubled braces are fmt's escape for one literal brace.
std::string describe(const Command_config& c) {
  return fmt::format("{{Name:{} Path:{} Args:{}}}", c.Name, c.Path, c.Args);
}

std::string list_text(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

}  // namespace

App_config decode_app_config(const std::string& text, std::string& error) {
  App_config cfg;
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    error = e.what();
    return cfg;
  }
  if (!root || root.IsNull()) return cfg;
  if (!root.IsMap()) {
    error = "the configuration is not a mapping";
    return cfg;
  }
  cfg.Frontend = decode_command(root["frontend"], error);
  cfg.Backend = decode_command(root["backend"], error);
  if (YAML::Node plugins = root["plugins"]; plugins && !plugins.IsNull()) {
    if (plugins.IsSequence()) {
      for (const auto& p : plugins) cfg.Plugins.push_back(decode_command(p, error));
    } else if (error.empty()) {
      error = "plugins is not a list";
    }
  }
  cfg.Network = decode_network(root["network"], error);
  decode_field(root, "daemon_mode", cfg.Daemon_mode, error);
  cfg.Request_timeout_seconds = decode_request_timeout(root, error);
  return cfg;
}

App_config read_app_config(const std::string& root) {
  std::string path = runlog::join_root(root, AppConfigFilePath);
  std::ifstream in(path);
  if (!in) {
    runlog::logf("read config fail{}", fmt::format("open {}: {}", path, std::strerror(errno)));
    return {};
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  App_config cfg = decode_app_config(text.str(), error);
  // On a problem the error is logged in place of the configuration, but what did decode is still
  // returned.
  if (!error.empty())
    runlog::logf("parse config fail {}\n", error);
  else
    runlog::logf("app_cfg {}\n", describe(cfg));
  return cfg;
}

// Quotes have no special meaning: an argument written as 'a b' becomes the two words 'a and b'.
std::vector<std::string> split_args(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream words(text);
  std::string word;
  while (words >> word) out.push_back(word);
  return out;
}

LaunchTables load_cmd_setting(const App_config& cfg, const std::string& root, bool with_frontend) {
  LaunchTables t;
  runlog::log("load_cmd_setting");
  runlog::logf("app_cfg Backend name {}", cfg.Backend.Name);
  runlog::logf("app_cfg Backend Path {}", cfg.Backend.Path);
  t.backend_cmd = {cfg.Backend.Name, runlog::join_root(root, cfg.Backend.Path), {}, 0};
  if (with_frontend) t.frontend_cmd = {cfg.Frontend.Name, runlog::join_root(root, cfg.Frontend.Path), {}, 0};
  runlog::logf("backend_cmd_test Backend name {}", t.backend_cmd.exec_cmd_name);
  runlog::logf("backend_cmd_test Backend Path {}", t.backend_cmd.exec_cmd_method);

  for (const auto& p : cfg.Plugins) {
    runlog::logf("plugins_cfg {}", p.Name);
    runlog::logf("plugins_cfg Args {}", p.Args);
    std::string exe = runlog::join_root(root, p.Path);
    // Tests for existence only, not for execute permission. The backend and frontend paths get no
    // such test.
    struct stat st{};
    if (::stat(exe.c_str(), &st) != 0) {
      runlog::logf("plugins_cfg {} not exist", exe);
      continue;
    }
    Exec_cmd rec{p.Name, exe, {}, 0};
    if (!p.Args.empty()) {
      rec.exec_cmd_args = split_args(p.Args);
      runlog::logf("exec_cmd_args len:{},{}", rec.exec_cmd_args.size(), list_text(rec.exec_cmd_args));
    }
    // Assigns the whole record, so arguments of an earlier plugin of this name do not survive. As
    // missing files are skipped above, a later duplicate without a file leaves the earlier one in
    // place. The map is walked in name order, not in the order of the configuration.
    t.plugins_cmd_map[p.Name] = std::move(rec);
  }
  return t;
}

std::string describe(const App_config& cfg) {
  std::vector<std::string> plugins;
  for (const auto& p : cfg.Plugins) plugins.push_back(describe(p));
  return fmt::format("{{Frontend:{} Backend:{} Plugins:[{}] Network:{} Daemon_mode:{} Request_timeout_seconds:{}}}",
                     describe(cfg.Frontend), describe(cfg.Backend), fmt::join(plugins, " "), describe(cfg.Network),
                     cfg.Daemon_mode, cfg.Request_timeout_seconds);
}

void get_user_authority() {
  runlog::logf("euid {}", ::geteuid());
  runlog::logf("uid {}", ::getuid());
  runlog::logf("egid {}", ::getegid());
  runlog::logf("gid {}", ::getgid());
}

}  // namespace kestrum::launcher
