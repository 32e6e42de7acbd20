// The interface configuration (config/interface.yaml): the two ports the
// launcher chose for the hub, written at every start and read by the hub's
// clients.
#pragma once

#include <string>

namespace YAML {
class Node;
}

namespace kestrum {

inline constexpr const char* IntfConfigFilePath = "./config/interface.yaml";

struct Network_config {
  int Http_port = 0;       // "http_port"
  int Websocket_port = 0;  // "websocket_port"
};

/// The one time budget of a request, when app.yaml does not set it: the hub
/// waits this long for a plugin's answer, its clients 5 s longer.
inline constexpr int kDefaultRequestTimeoutSeconds = 90;

struct Interface_config {
  Network_config Network;  // "network"
  int Request_timeout_seconds = kDefaultRequestTimeoutSeconds;  // "request_timeout_seconds"
};

/// Decodes a "network" mapping; a port it does not name keeps its value in
/// `defaults` (so a missing port is told from port 0), and a bad value is
/// noted in `error` (first one only) and keeps its default too.
Network_config decode_network(const YAML::Node& node, std::string& error, const Network_config& defaults = {});

/// The top-level "request_timeout_seconds" of `node`: the default when absent,
/// and (noted in `error`) when not a positive whole number.
int decode_request_timeout(const YAML::Node& node, std::string& error);

/// The text save_intf_config writes: "---", then the record with nested
/// members indented by four blanks.
std::string encode_intf_config(const Interface_config& cfg);

/// Writes <root>/config/interface.yaml, replacing it whole. Empty on success.
std::string save_intf_config(const std::string& root, const Interface_config& cfg);

struct IntfRead {
  bool opened = false;
  std::string error;  // decoding problem; the ports decoded before it are kept
  Interface_config cfg;
};
/// Reads `path`; what it does not name keeps its value in `defaults`.
IntfRead read_intf_config(const std::string& path, const Interface_config& defaults = {});

/// Field-named forms for the logs: {Http_port:1 Websocket_port:2}, {Network:{...}}.
std::string describe(const Network_config& cfg);
std::string describe(const Interface_config& cfg);

}  // namespace kestrum
