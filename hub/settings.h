// What the hub reads at start: its install root, the two ports from the interface
// configuration, and its own optional settings file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "interface_config.h"

namespace kestrum::hub {

struct Settings {
  std::filesystem::path root;  // the folder above the hub's own folder
  std::uint16_t http_port = 18911;
  std::uint16_t websocket_port = 18912;
  // How long a request waits for its plugin's answer: the suite's one time
  // budget, request_timeout_seconds of interface.yaml.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(kDefaultRequestTimeoutSeconds)};
  std::size_t max_body_bytes = 64 * 1024;
  // Page origins besides the hub's own address, e.g. the console window's.
  std::vector<std::string> console_origins{"kestrum://app"};
  // The read-only token that opens /metrics alone, read from the file named by
  // metrics_token_file; empty (no such token) unless configured. A secret: never logged.
  std::string metrics_token;

  std::filesystem::path token_file() const { return root / "config" / "hub.token"; }
  std::filesystem::path ui_folder() const { return root / "console" / "ui"; }
};

// Reads <root>/config/interface.yaml and <root>/config/hub.yaml. Missing files or
// keys keep the defaults; every problem is written to `log` as one line.
Settings load_settings(const std::filesystem::path& root, std::vector<std::string>& log);

// The install root of the running executable (<root>/hub/kestrum-hub).
std::filesystem::path root_of_executable();

}  // namespace kestrum::hub
