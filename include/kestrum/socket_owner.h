// Who owns the other end of a loopback TCP connection, from the kernel's socket
// table (the sock_diag netlink interface). The hub asks it about its plugin
// clients; the clients ask it about the hub, whose accepted socket belongs to
// whoever opened its listening socket.
#pragma once

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

namespace kestrum {

namespace socket_owner_detail {
struct OwnedFd {
  int fd;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

inline void put_address(const boost::asio::ip::address& address, __be32 out[4]) {
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  } else {
    auto bytes = address.to_v6().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  }
}
}  // namespace socket_owner_detail

// The uid owning the socket at `peer` that is connected to `local`. Nothing when
// the kernel does not know it (the peer is gone, or not on this machine).
inline std::optional<uid_t> socket_owner(const boost::asio::ip::tcp::endpoint& local,
                                         const boost::asio::ip::tcp::endpoint& peer) {
  using namespace socket_owner_detail;
  OwnedFd sock{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (sock.fd < 0) return std::nullopt;

  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = peer.address().is_v4() ? AF_INET : AF_INET6;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  // Look up the peer's own socket: its source is the peer, its destination us.
  request.body.id.idiag_sport = htons(peer.port());
  request.body.id.idiag_dport = htons(local.port());
  put_address(peer.address(), request.body.id.idiag_src);
  put_address(local.address(), request.body.id.idiag_dst);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.fd, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0)
    return std::nullopt;

  alignas(nlmsghdr) char buffer[8192];
  int len = static_cast<int>(::recv(sock.fd, buffer, sizeof(buffer), 0));
  if (len <= 0) return std::nullopt;
  auto* header = reinterpret_cast<nlmsghdr*>(buffer);
  for (; NLMSG_OK(header, len); header = NLMSG_NEXT(header, len)) {
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // error or done
    auto* msg = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
    if (ntohs(msg->id.idiag_sport) == peer.port() && ntohs(msg->id.idiag_dport) == local.port())
      return msg->idiag_uid;
  }
  return std::nullopt;
}

}  // namespace kestrum
