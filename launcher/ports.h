// Choosing the hub's two TCP ports. Ports are only tested, not held: another
// process may take one before the hub binds it.
#pragma once

#include <utility>

#include "launch_config.h"

namespace kestrum::launcher {

inline constexpr int kPortCandidates = 100;

/// True when a listening socket can be opened on localhost at `port`.
bool check_port(int port);

/// The first free port of start .. start+99 other than `exclude`; 0 when none.
int search_available_ports(int start, int exclude);

/// (HTTP port, WebSocket port) starting from the configured ones and never
/// equal; (0, 0) or (http, 0) when the search fails.
std::pair<int, int> find_available_ports(const Network_config& wanted);

}  // namespace kestrum::launcher
