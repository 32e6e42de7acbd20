// Listening sockets handed over by whoever starts the hub, the way systemd
// socket activation passes them: LISTEN_PID (the hub's own pid), LISTEN_FDS
// (how many, from descriptor 3 on) and optionally LISTEN_FDNAMES ("http" or
// "websocket" for each, separated by ":"). A socket without a known name takes
// its role from its port, compared with the interface configuration.
//
// A parent that binds the ports itself and hands them over leaves no moment in
// which another user could take a port the suite has chosen.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "hub.h"

namespace kestrum::hub {

struct HandedSocket {
  int fd;
  PortKind kind;
  boost::asio::ip::tcp::endpoint endpoint;
};

// Takes the handed sockets (none when nothing was handed to this process) and
// clears the variables, so nothing the hub starts sees them. Throws
// std::runtime_error, naming the descriptor, for a socket that is not a
// listening TCP socket on a loopback address or whose role is unclear.
std::vector<HandedSocket> take_handed_sockets(std::uint16_t http_port,
                                              std::uint16_t websocket_port);

}  // namespace kestrum::hub
