#include "handed_sockets.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrum::hub {

namespace net = boost::asio;

namespace {
// The name array sd_listen_fds_with_names allocates.
struct Names {
  char** list = nullptr;
  int count = 0;
  ~Names() {
    for (int i = 0; list && i < count; ++i) std::free(list[i]);
    std::free(list);
  }
};

std::string describe(int fd) { return "handed descriptor " + std::to_string(fd); }

net::ip::tcp::endpoint local_endpoint(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(describe(fd) + ": " + std::strerror(errno));
  net::ip::tcp::endpoint endpoint;
  if (length > endpoint.capacity())
    throw std::runtime_error(describe(fd) + " has an address of unknown form");
  std::memcpy(endpoint.data(), &address, length);
  endpoint.resize(length);
  return endpoint;
}

PortKind role_of(int fd, const std::string& name, std::uint16_t port, std::uint16_t http_port,
                 std::uint16_t websocket_port) {
  auto wanted = [&](PortKind kind, std::uint16_t configured) {
    if (configured != 0 && configured != port)
      throw std::runtime_error(describe(fd) + " (" + name + ") listens on port " +
                               std::to_string(port) + ", but interface.yaml names " +
                               std::to_string(configured));
    return kind;
  };
  if (name == "http") return wanted(PortKind::http, http_port);
  if (name == "websocket") return wanted(PortKind::websocket, websocket_port);
  if (port != 0 && port == http_port) return PortKind::http;
  if (port != 0 && port == websocket_port) return PortKind::websocket;
  throw std::runtime_error(describe(fd) + " (port " + std::to_string(port) +
                           ") is named neither http nor websocket and is not a port of "
                           "interface.yaml");
}
}  // namespace

std::vector<HandedSocket> take_handed_sockets(std::uint16_t http_port,
                                              std::uint16_t websocket_port) {
  Names names;
  names.count = ::sd_listen_fds_with_names(1, &names.list);
  if (names.count < 0)
    throw std::runtime_error(std::string("cannot take the handed sockets: ") +
                             std::strerror(-names.count));
  std::vector<HandedSocket> sockets;
  for (int i = 0; i < names.count; ++i) {
    const int fd = SD_LISTEN_FDS_START + i;
    const std::string name = names.list && names.list[i] ? names.list[i] : "unknown";
    if (::sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0)
      throw std::runtime_error(describe(fd) + " is not a listening TCP socket");
    auto endpoint = local_endpoint(fd);
    if (!endpoint.address().is_loopback())
      throw std::runtime_error(describe(fd) + " listens on " + endpoint.address().to_string() +
                               ", not on a loopback address");
    sockets.push_back(
        {fd, role_of(fd, name, endpoint.port(), http_port, websocket_port), endpoint});
  }
  return sockets;
}

}  // namespace kestrum::hub
