#include "ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrum::launcher {

bool check_port(int port) {
  // Port 0 would mean "any port", which is not a port the hub can be told.
  if (port <= 0 || port > 65535) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Like the hub's own listener: a port in TIME_WAIT counts as free.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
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
