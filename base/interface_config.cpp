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

Network_config decode_network(const YAML::Node& node, std::string& error) {
  Network_config n;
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

std::string encode_intf_config(const Interface_config& cfg) {
  YAML::Emitter out;
  out.SetIndent(4);
  out << YAML::BeginMap << YAML::Key << "network" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "http_port" << YAML::Value << cfg.Network.Http_port;
  out << YAML::Key << "websocket_port" << YAML::Value << cfg.Network.Websocket_port;
  out << YAML::EndMap << YAML::EndMap;
  return std::string("---\n") + out.c_str() + "\n";
}

std::string save_intf_config(const std::string& root, const Interface_config& cfg) {
  std::string path = runlog::join_root(root, IntfConfigFilePath);
  std::string text = encode_intf_config(cfg);
  // Beside and renamed, so a client never reads half a file.
  return replace_file(path, text, 0644);
}

IntfRead read_intf_config(const std::string& path) {
  IntfRead r;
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
    if (root && root.IsMap())
      r.cfg.Network = decode_network(root["network"], r.error);
    else if (root && !root.IsNull())
      r.error = "the configuration is not a mapping";
  } catch (const YAML::Exception& e) {
    r.error = e.what();
  }
  return r;
}

std::string describe(const Network_config& n) {
  return fmt::format("{{Http_port:{} Websocket_port:{}}}", n.Http_port, n.Websocket_port);
}

std::string describe(const Interface_config& cfg) { return fmt::format("{{Network:{}}}", describe(cfg.Network)); }

}  // namespace kestrum
