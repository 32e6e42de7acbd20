// The front-door checks every console request passes: Host (no DNS rebinding),
// Origin (only pages the hub serves) and the access token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::hub {

class Access {
 public:
  Access(std::string token, std::uint16_t http_port, std::vector<std::string> console_origins);

  // The Host header names a loopback address or localhost with `port`.
  static bool host_allowed(std::string_view host, std::uint16_t port);
  // The console's own origin or the hub's own address.
  bool origin_allowed(std::string_view origin) const;
  bool token_valid(std::string_view given) const;

  const std::string& token() const { return token_; }

 private:
  std::string token_;
  std::vector<std::string> origins_;
};

// The value of `name` in the query of a request target, or empty.
std::string query_value(std::string_view target, std::string_view name);
// The target without its query.
std::string_view target_path(std::string_view target);

}  // namespace kestrum::hub
