// Choosing the hub's two TCP ports and holding them: the launcher listens on
// them itself and hands the sockets to the hub, so no other program can take
// a port between the choice and the hub's start.
#pragma once

#include <utility>

#include "launch_config.h"

namespace kestrum::launcher {

inline constexpr int kPortCandidates = 100;

/// A listening socket on 127.0.0.1:`port` (close-on-exec, numbered above the
/// standard and handed descriptors); -1 when the port cannot be had.
int open_listener(int port);

/// True when a listening socket can be opened on localhost at `port`.
bool check_port(int port);

/// The first free port of start .. start+99 other than `exclude`; 0 when none.
int search_available_ports(int start, int exclude);

/// (HTTP port, WebSocket port) starting from the configured ones and never
/// equal; (0, 0) or (http, 0) when the search fails.
std::pair<int, int> find_available_ports(const Network_config& wanted);

}  // namespace kestrum::launcher
