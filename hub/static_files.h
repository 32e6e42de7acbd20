// The built console UI, served read-only from one folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::hub {

struct StaticFile {
  std::filesystem::path file;  // resolved, inside the folder
  std::string content_type;
  std::string cache_control;
};

// The file a request path names inside `folder` ("/" is index.html). Nothing when
// it does not exist, is not a regular file or would lie outside the folder.
std::optional<StaticFile> find_static(const std::filesystem::path& folder,
                                      std::string_view path);

std::string content_type_for(const std::filesystem::path& file);

}  // namespace kestrum::hub
