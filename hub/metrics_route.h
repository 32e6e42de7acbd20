// GET /metrics: the hub's Prometheus exposition (see metrics.h).
#pragma once

#include "router.h"

namespace kestrum::hub {

// Answers a request for /metrics through `respond`, exactly once, now or after
// the plugin clients answered. Takes the hub's token or, as a bearer token,
// the read-only metrics token of the configuration.
void handle_metrics(Hub& hub, const Request& request, const Respond& respond);

}  // namespace kestrum::hub
