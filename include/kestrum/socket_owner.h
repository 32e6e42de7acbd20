// Who owns the other end of a loopback TCP connection, from the kernel's socket
// table: the sock_diag netlink interface, or /proc/net/tcp and tcp6 where that
// interface is missing (kernels built without it, programs run under an
// emulator that does not pass it on). The hub asks it about its plugin
// clients; the clients ask it about the hub, whose accepted socket belongs to
// whoever opened its listening socket.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>
#include <sstream>
#include <string>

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

// What the netlink interface said: the owner, no such socket, or no answer at all.
struct DiagAnswer {
  bool answered = false;
  std::optional<uid_t> owner;
};

inline DiagAnswer owner_from_diag(const boost::asio::ip::tcp::endpoint& local,
                                  const boost::asio::ip::tcp::endpoint& peer) {
  OwnedFd sock{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (sock.fd < 0) return {};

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
    return {};

  alignas(nlmsghdr) char buffer[8192];
  int len = static_cast<int>(::recv(sock.fd, buffer, sizeof(buffer), 0));
  if (len <= 0) return {};
  auto* header = reinterpret_cast<nlmsghdr*>(buffer);
  for (; NLMSG_OK(header, len); header = NLMSG_NEXT(header, len)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      // ENOENT is the kernel's "no such socket"; anything else means it could not look.
      auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
      return {error->error == -ENOENT, std::nullopt};
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return {true, std::nullopt};  // done
    auto* msg = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
    if (ntohs(msg->id.idiag_sport) == peer.port() && ntohs(msg->id.idiag_dport) == local.port())
      return {true, msg->idiag_uid};
  }
  return {true, std::nullopt};
}

// An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d; compare it as IPv4.
inline boost::asio::ip::address plain(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address;
}

// "0100007F:1F90": the address as the kernel's words in this machine's byte
// order, then the port, all in hex.
inline std::optional<boost::asio::ip::tcp::endpoint> parse_table_endpoint(const std::string& text) {
  const auto colon = text.find(':');
  const auto hex_size = colon == std::string::npos ? 0 : colon;
  if (hex_size != 8 && hex_size != 32) return std::nullopt;
  // from_chars, not strtoul: no sign, no "0x", and a digit count we check.
  const auto hex = [&](std::size_t at, std::size_t size, auto& value) {
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + size, value, 16);
    return error == std::errc() && end == first + size;
  };
  unsigned char bytes[16];
  for (std::size_t word = 0; word < hex_size / 8; ++word) {
    std::uint32_t value = 0;
    if (!hex(word * 8, 8, value)) return std::nullopt;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  unsigned short port = 0;
  const std::size_t port_size = text.size() - colon - 1;
  if (port_size == 0 || !hex(colon + 1, port_size, port)) return std::nullopt;
  boost::asio::ip::address address;
  if (hex_size == 8) {
    boost::asio::ip::address_v4::bytes_type v4;
    std::memcpy(v4.data(), bytes, 4);
    address = boost::asio::ip::address_v4(v4);
  } else {
    boost::asio::ip::address_v6::bytes_type v6;
    std::memcpy(v6.data(), bytes, 16);
    address = boost::asio::ip::address_v6(v6);
  }
  return boost::asio::ip::tcp::endpoint(plain(address), port);
}
}  // namespace socket_owner_detail

// The owner of the socket at `peer` connected to `local` in a table laid out as
// /proc/net/tcp: "sl local rem st tx:rx tr:when retrnsmt uid ...".
inline std::optional<uid_t> socket_owner_in_table(std::istream& table,
                                                  const boost::asio::ip::tcp::endpoint& local,
                                                  const boost::asio::ip::tcp::endpoint& peer) {
  using namespace socket_owner_detail;
  const boost::asio::ip::tcp::endpoint want_local(plain(peer.address()), peer.port());
  const boost::asio::ip::tcp::endpoint want_remote(plain(local.address()), local.port());
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, own, other, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (parse_table_endpoint(own) == want_local && parse_table_endpoint(other) == want_remote)
      return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

// The uid owning the socket at `peer` that is connected to `local`. Nothing when
// the kernel does not know it (the peer is gone, or not on this machine).
inline std::optional<uid_t> socket_owner(const boost::asio::ip::tcp::endpoint& local,
                                         const boost::asio::ip::tcp::endpoint& peer) {
  const auto diag = socket_owner_detail::owner_from_diag(local, peer);
  if (diag.answered) return diag.owner;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(path);
    if (auto owner = socket_owner_in_table(table, local, peer)) return owner;
  }
  return std::nullopt;
}

// The uid of whoever listens on 127.0.0.1:`port`, learnt from a connection
// made and closed at once; nothing when no one listens there. For a client
// that hands the hub's token to another program (the console's page), which
// must know beforehand that the port is the suite's.
inline std::optional<uid_t> loopback_listener_owner(std::uint16_t port) {
  using socket_owner_detail::OwnedFd;
  OwnedFd sock{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&mine), &size) != 0) return std::nullopt;
  const auto endpoint = [](const sockaddr_in& a) {
    return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port));
  };
  return socket_owner(endpoint(mine), endpoint(to));
}

}  // namespace kestrum
