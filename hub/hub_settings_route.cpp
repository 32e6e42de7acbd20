#include "hub_settings_route.h"

#include <chrono>

#include <nlohmann/json.hpp>

namespace kestrum::hub {

Response handle_hub_settings(const Hub& hub, const Request& request) {
  namespace http = boost::beast::http;
  if (request.method() != http::verb::get)
    return json_response(request, http::status::method_not_allowed,
                         nlohmann::json{{"message", "method not allowed"}}.dump());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hub.settings().request_timeout).count();
  return json_response(request, http::status::ok, nlohmann::json{{"request_timeout_seconds", seconds}}.dump());
}

}  // namespace kestrum::hub
