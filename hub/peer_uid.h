// Who owns the other end of a loopback TCP connection, from the kernel's socket
// table (the sock_diag netlink interface).
#pragma once

#include <sys/types.h>

#include <optional>

#include <boost/asio/ip/tcp.hpp>

namespace kestrum::hub {

// The uid owning the socket at `peer` that is connected to `local`. Nothing when
// the kernel does not know it (the peer is gone, or not on this machine).
std::optional<uid_t> peer_uid(const boost::asio::ip::tcp::endpoint& local,
                              const boost::asio::ip::tcp::endpoint& peer);

}  // namespace kestrum::hub
