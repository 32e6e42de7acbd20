#include "settings.h"

#include <sys/stat.h>

#include <fstream>

#include <yaml-cpp/yaml.h>

#include "interface_config.h"

namespace kestrum::hub {

namespace {
// Leaves `out` alone when the node is no map or lacks the key. A failed conversion throws before
// the assignment, so the old value survives then too. A list such as console_origins is replaced
// whole, not extended.
template <typename T>
void read_key(const YAML::Node& node, const char* key, T& out, const std::string& file,
              std::vector<std::string>& log) {
  if (!node || !node.IsMap() || !node[key]) return;
  try {
    out = node[key].as<T>();
  } catch (const YAML::Exception&) {
    log.push_back(file + ": ignoring a bad value for " + key);
  }
}

// The optional settings file; nothing when it is missing.
YAML::Node load_file(const std::filesystem::path& path, std::vector<std::string>& log) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  try {
    return YAML::LoadFile(path.string());
  } catch (const YAML::Exception& e) {
    log.push_back(path.string() + ": " + e.what());
    return {};
  }
}

// A port the file names outside 0..65535 leaves the default in place.
void use_port(int value, const char* key, std::uint16_t& port, const std::string& file,
              std::vector<std::string>& log) {
  if (value < 0 || value > 65535) {
    log.push_back(file + ": " + key + " out of range; keeping " + std::to_string(port));
    return;
  }
  port = static_cast<std::uint16_t>(value);
}

// The metrics token of `file`: its first line. A file others may read, or a
// token too short to resist guessing, is refused (the route then takes the
// hub's token only).
std::string read_metrics_token(const std::filesystem::path& file, std::vector<std::string>& log) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    log.push_back(file.string() + " (metrics_token_file) cannot be read; no metrics token");
    return {};
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    log.push_back(file.string() + " (metrics_token_file) may be read by others; no metrics token");
    return {};
  }
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.size() < 16) {
    log.push_back(file.string() + " (metrics_token_file) holds less than 16 characters; no metrics token");
    return {};
  }
  return token;
}
}  // namespace

Settings load_settings(const std::filesystem::path& root, std::vector<std::string>& log) {
  Settings s;
  s.root = root;

  const std::string interface_file = (root / "config" / "interface.yaml").string();
  const IntfRead read = read_intf_config(interface_file, {{s.http_port, s.websocket_port}});
  if (!read.opened) log.push_back(read.error + "; using the default ports");
  else if (!read.error.empty()) log.push_back(interface_file + ": " + read.error);
  use_port(read.cfg.Network.Http_port, "http_port", s.http_port, interface_file, log);
  use_port(read.cfg.Network.Websocket_port, "websocket_port", s.websocket_port, interface_file, log);
  s.request_timeout = std::chrono::seconds(read.cfg.Request_timeout_seconds);

  const auto hub_file = root / "config" / "hub.yaml";
  YAML::Node hub = load_file(hub_file, log);
  long body_limit = static_cast<long>(s.max_body_bytes);
  read_key(hub, "max_body_bytes", body_limit, hub_file.string(), log);
  read_key(hub, "console_origins", s.console_origins, hub_file.string(), log);
  std::string metrics_token_file;
  read_key(hub, "metrics_token_file", metrics_token_file, hub_file.string(), log);
  if (!metrics_token_file.empty()) {
    std::filesystem::path file(metrics_token_file);
    if (file.is_relative()) file = root / "config" / file;
    s.metrics_token = read_metrics_token(file, log);
  }
  if (body_limit > 0) s.max_body_bytes = static_cast<std::size_t>(body_limit);
  return s;
}

// Goes up twice: /opt/k/hub/kestrum-hub gives /opt/k. Throws if the link cannot be read.
std::filesystem::path root_of_executable() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace kestrum::hub
