#include "settings.h"

#include <sys/stat.h>

#include <fstream>

#include <yaml-cpp/yaml.h>

namespace kestrum::hub {

namespace {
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

YAML::Node load_file(const std::filesystem::path& path, bool required,
                     std::vector<std::string>& log) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (required) log.push_back(path.string() + " is missing; using the default ports");
    return {};
  }
  try {
    return YAML::LoadFile(path.string());
  } catch (const YAML::Exception& e) {
    log.push_back(path.string() + ": " + e.what());
    return {};
  }
}

void read_port(const YAML::Node& network, const char* key, std::uint16_t& port,
               const std::string& file, std::vector<std::string>& log) {
  long value = port;
  read_key(network, key, value, file, log);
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

  const auto interface_file = root / "config" / "interface.yaml";
  YAML::Node interface = load_file(interface_file, true, log);
  if (interface && interface.IsMap()) {
    YAML::Node network = interface["network"];
    read_port(network, "http_port", s.http_port, interface_file.string(), log);
    read_port(network, "websocket_port", s.websocket_port, interface_file.string(), log);
  }

  const auto hub_file = root / "config" / "hub.yaml";
  YAML::Node hub = load_file(hub_file, false, log);
  long timeout_ms = static_cast<long>(s.request_timeout.count());
  long body_limit = static_cast<long>(s.max_body_bytes);
  read_key(hub, "request_timeout_ms", timeout_ms, hub_file.string(), log);
  read_key(hub, "max_body_bytes", body_limit, hub_file.string(), log);
  read_key(hub, "console_origins", s.console_origins, hub_file.string(), log);
  std::string metrics_token_file;
  read_key(hub, "metrics_token_file", metrics_token_file, hub_file.string(), log);
  if (!metrics_token_file.empty()) {
    std::filesystem::path file(metrics_token_file);
    if (file.is_relative()) file = root / "config" / file;
    s.metrics_token = read_metrics_token(file, log);
  }
  if (timeout_ms > 0) s.request_timeout = std::chrono::milliseconds(timeout_ms);
  if (body_limit > 0) s.max_body_bytes = static_cast<std::size_t>(body_limit);
  return s;
}

std::filesystem::path root_of_executable() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace kestrum::hub
