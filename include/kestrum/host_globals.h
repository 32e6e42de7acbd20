// The process-wide objects the agent defines and exports for dynamic linking.
// Feature libraries only declare them (through this header) and bind to the
// host's definitions when loaded; a library must never define them itself, or
// its static initialiser would run a second time on the host's object.
// Test programs that host a library link the `kestrum_host_globals` library,
// which holds the one definition.
#pragma once

#include <nlohmann/json.hpp>

#include "kestrum/callback_queue.h"

/// The JSON entry of the plugin initialised last (set by the agent, then by Initialize).
extern nlohmann::json pluginConfig;
/// Envelopes produced outside a request, sent by the agent one per second.
extern kestrum::CallbackResultQueue callbackResultQueue;
