/*
 * Compares a request's Host, Origin and token with the accepted values, and takes request targets
 * apart. Hosts and origins are put in lower case and compared as whole strings, so name and port
 * must both agree, and for origins the scheme too.
 */
#include "access.h"

#include <algorithm>
#include <cctype>

#include "token.h"

namespace kestrum::hub {

namespace {
const char* const kLoopbackNames[] = {"127.0.0.1", "localhost", "[::1]"};

// The lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

Access::Access(std::string token, std::uint16_t http_port,
               std::vector<std::string> console_origins)
    : token_(std::move(token)) {
  for (const char* name : kLoopbackNames)
    origins_.push_back(std::string("http://") + name + ":" + std::to_string(http_port));
  for (auto& origin : console_origins) origins_.push_back(lower(origin));
}

// With port 8080, `LOCALHOST:8080` passes, while `localhost:80` and `localhost` without a port do
// not.
bool Access::host_allowed(std::string_view host, std::uint16_t port) {
  const std::string wanted_port = ":" + std::to_string(port);
  const std::string given = lower(host);
  return std::any_of(std::begin(kLoopbackNames), std::end(kLoopbackNames),
                     [&](const char* name) { return given == name + wanted_port; });
}

bool Access::origin_allowed(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), lower(origin)) != origins_.end();
}

bool Access::token_valid(std::string_view given) const { return same_token(given, token_); }

std::string_view target_path(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// Returns the first match without percent-decoding: for `/p?a=1&b=x=y` and the name `b` it gives
// `x=y`, as a pair is split at its first `=`. A pair without `=` is skipped.
std::string query_value(std::string_view target, std::string_view name) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // Drops the pair and the `&` behind it. The last pair has no `&`, so min keeps the removal
    // within the view.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
  }
  return {};
}

}  // namespace kestrum::hub
