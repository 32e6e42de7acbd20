// Choosing the hub's two TCP ports and holding them: the launcher listens on
// them itself and hands the sockets to the hub, so no other program can take
// a port between the choice and the hub's start.
#pragma once

#include <utility>
#include <vector>

#include "launch_config.h"

namespace kestrum::launcher {

inline constexpr int kPortCandidates = 100;

/// The listening sockets of one port: 127.0.0.1 and, where the machine has
/// IPv6 loopback, ::1 too, since clients may reach "localhost" over either
/// (close-on-exec, numbered above the standard and handed descriptors).
/// Empty when the port cannot be had on every loopback there is.
std::vector<int> open_listeners(int port);

/// True when `port` can be listened on at every loopback address there is.
bool check_port(int port);

/// The first free port of start .. start+99 other than `exclude`; 0 when none.
/// With `held`, the listeners that proved the port free stay open there: a
/// port is never closed and bound again, so no one can take it in between.
int search_available_ports(int start, int exclude, std::vector<int>* held = nullptr);

/// (HTTP port, WebSocket port) starting from the configured ones and never
/// equal; (0, 0) or (http, 0) when the search fails. With `http_fds` and
/// `ws_fds`, each chosen port's listeners are kept there.
std::pair<int, int> find_available_ports(const Network_config& wanted, std::vector<int>* http_fds = nullptr,
                                         std::vector<int>* ws_fds = nullptr);

}  // namespace kestrum::launcher
