#include "ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrum::launcher {

int open_listener(int port) {
  // Port 0 would mean "any port", which is not a port the hub can be told.
  if (port <= 0 || port > 65535) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Like the hub's own listener: a port in TIME_WAIT counts as free.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  // Kept clear of 3 and 4, where the hub receives its sockets.
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

bool check_port(int port) {
  int fd = open_listener(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

int search_available_ports(int start, int exclude) {
  for (int port = start; port < start + kPortCandidates; ++port) {
    if (port == exclude) continue;
    if (check_port(port)) return port;
  }
  return 0;
}

std::pair<int, int> find_available_ports(const Network_config& wanted) {
  int http = search_available_ports(wanted.Http_port, wanted.Websocket_port);
  if (http == 0) return {0, 0};
  return {http, search_available_ports(wanted.Websocket_port, http)};
}

}  // namespace kestrum::launcher
