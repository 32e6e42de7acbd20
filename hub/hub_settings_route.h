// GET /api/v1/hub/settings: what the hub's clients need to know of its
// settings, today the request time budget they derive their own waits from.
#pragma once

#include "router.h"

namespace kestrum::hub {

inline constexpr std::string_view kHubSettingsPath = "/api/v1/hub/settings";

/// {"request_timeout_seconds": N} to a GET; 405 to anything else.
Response handle_hub_settings(const Hub& hub, const Request& request);

}  // namespace kestrum::hub
