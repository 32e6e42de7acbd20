#include "interface_config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "root_dir.h"
#include "safe_write.h"

namespace kestrum {

Network_config decode_network(const YAML::Node& node, std::string& error, const Network_config& defaults) {
  Network_config n = defaults;
  if (!node || node.IsNull()) return n;
  if (!node.IsMap()) {
    if (error.empty()) error = "network is not a mapping";
    return n;
  }
  for (auto [key, field] : {std::pair{"http_port", &n.Http_port}, {"websocket_port", &n.Websocket_port}}) {
    try {
      YAML::Node value = node[key];
      if (value && !value.IsNull()) *field = value.as<int>();
    } catch (const YAML::Exception& e) {
      if (error.empty()) error = std::string(key) + ": " + e.what();
    }
  }
  return n;
}

int decode_request_timeout(const YAML::Node& node, std::string& error) {
  try {
    YAML::Node value = node["request_timeout_seconds"];
    if (!value || value.IsNull()) return kDefaultRequestTimeoutSeconds;
    int seconds = value.as<int>();
    if (seconds > 0) return seconds;
    if (error.empty()) error = "request_timeout_seconds: must be a positive number of seconds";
  } catch (const YAML::Exception& e) {
    if (error.empty()) error = std::string("request_timeout_seconds: ") + e.what();
  }
  return kDefaultRequestTimeoutSeconds;
}

std::string encode_intf_config(const Interface_config& cfg) {
  YAML::Emitter out;
  out.SetIndent(4);
  out << YAML::BeginMap << YAML::Key << "network" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "http_port" << YAML::Value << cfg.Network.Http_port;
  out << YAML::Key << "websocket_port" << YAML::Value << cfg.Network.Websocket_port;
  out << YAML::EndMap;
  out << YAML::Key << "request_timeout_seconds" << YAML::Value << cfg.Request_timeout_seconds;
  out << YAML::EndMap;
  return std::string("---\n") + out.c_str() + "\n";
}

std::string save_intf_config(const std::string& root, const Interface_config& cfg) {
  std::string path = runlog::join_root(root, IntfConfigFilePath);
  std::string text = encode_intf_config(cfg);
  // Beside and renamed, so a client never reads half a file.
  return replace_file(path, text, 0644);
}

IntfRead read_intf_config(const std::string& path, const Interface_config& defaults) {
  IntfRead r;
  r.cfg = defaults;
  std::ifstream in(path);
  if (!in) {
    r.error = fmt::format("open {}: {}", path, std::strerror(errno));
    return r;
  }
  r.opened = true;
  std::stringstream text;
  text << in.rdbuf();
  try {
    YAML::Node root = YAML::Load(text.str());
    if (root && root.IsMap()) {
      r.cfg.Network = decode_network(root["network"], r.error, defaults.Network);
      r.cfg.Request_timeout_seconds = decode_request_timeout(root, r.error);
    }
    else if (root && !root.IsNull())
      r.error = "the configuration is not a mapping";
  } catch (const YAML::Exception& e) {
    r.error = e.what();
  }
  return r;
}

std::string describe(const Network_config& n) {
  // Doubled braces are fmt's escape for a literal brace.
  return fmt::format("{{Http_port:{} Websocket_port:{}}}", n.Http_port, n.Websocket_port);
}

std::string describe(const Interface_config& cfg) {
  return fmt::format("{{Network:{} Request_timeout_seconds:{}}}", describe(cfg.Network), cfg.Request_timeout_seconds);
}

}  // namespace kestrum
