// The built console UI, served read-only from one folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::hub {

struct StaticFile {
  std::string content;
  std::string content_type;
};

// The file a request path names inside `folder` ("/" is index.html). Nothing when
// it does not exist, is not a regular file or would lie outside the folder.
std::optional<StaticFile> load_static(const std::filesystem::path& folder,
                                      std::string_view path);

std::string content_type_for(const std::filesystem::path& file);

// The Content-Security-Policy sent with the UI: everything from the hub itself,
// connections to the hub's own ports only, never inside a frame.
std::string ui_content_security_policy(std::uint16_t http_port, std::uint16_t websocket_port);

}  // namespace kestrum::hub
