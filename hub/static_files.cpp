#include "static_files.h"

#include <algorithm>
#include <map>

namespace kestrum::hub {

namespace {
// Percent-decoding; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> decode(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // Both digits must exist: in "%4" at index 0, 0 + 2 reaches the size 2 and the path is
    // refused.
    if (i + 2 >= path.size()) return std::nullopt;
    int value = 0;
    for (int k = 1; k <= 2; ++k) {
      char c = path[i + k];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return std::nullopt;
      // For "%2e" this gives 2, then 2 * 16 + 14 = 46, a dot. The result is not decoded again, so
      // "%252e" ends as the text "%2e".
      value = value * 16 + digit;
    }
    if (value == 0) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}
}  // namespace

std::string content_type_for(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                {".gif", "image/gif"},
      {".ico", "image/x-icon"},               {".webp", "image/webp"},
      {".woff", "font/woff"},                 {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},                   {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},           {".wasm", "application/wasm"},
  };
  // The match is case-sensitive: ".PNG" gets the generic type.
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<StaticFile> find_static(const std::filesystem::path& folder,
                                      std::string_view path) {
  auto decoded = decode(path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
  std::string relative = decoded->substr(1);
  if (relative.empty() || relative.back() == '/') relative += "index.html";

  // Resolve links too, so nothing inside the folder can point out of it.
  std::error_code ec;
  const auto base = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  const auto file = std::filesystem::canonical(base / relative, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto [end, unused] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (end != base.end()) return std::nullopt;

  StaticFile out;
  out.file = file;
  out.content_type = content_type_for(file);
  // The build names its assets by their content, so they never change; the
  // page that names them is asked for afresh, so a new build is seen at once.
  out.cache_control = relative.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache";
  return out;
}

}  // namespace kestrum::hub
