#include "ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrum::launcher {

namespace {

// A listening socket on the loopback address of `family` at `port`; -1 with
// errno set when there is none.
int listen_on(int family, int port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Like the hub's own listener: a port in TIME_WAIT counts as free.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage storage{};
  socklen_t size;
  if (family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto& addr = reinterpret_cast<sockaddr_in6&>(storage);
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    size = sizeof addr;
  } else {
    auto& addr = reinterpret_cast<sockaddr_in&>(storage);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof addr;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Kept clear of 3 and up, where the hub receives its sockets.
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

void close_all(std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
  fds.clear();
}

}  // namespace

std::vector<int> open_listeners(int port) {
  std::vector<int> fds;
  // Port 0 would mean "any port", which is not a port the hub can be told.
  if (port <= 0 || port > 65535) return fds;
  int v4 = listen_on(AF_INET, port);
  if (v4 < 0) return fds;
  fds.push_back(v4);
  int v6 = listen_on(AF_INET6, port);
  if (v6 >= 0) {
    fds.push_back(v6);
  } else if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) {
    // ::1 exists and the port is taken there: a client reaching "localhost"
    // over IPv6 would meet whoever holds it.
    close_all(fds);
  }
  return fds;
}

bool check_port(int port) {
  auto fds = open_listeners(port);
  const bool free = !fds.empty();
  close_all(fds);
  return free;
}

int search_available_ports(int start, int exclude, std::vector<int>* held) {
  for (int port = start; port < start + kPortCandidates; ++port) {
    if (port == exclude) continue;
    auto fds = open_listeners(port);
    if (fds.empty()) continue;
    if (held != nullptr) {
      *held = std::move(fds);
    } else {
      close_all(fds);
    }
    return port;
  }
  return 0;
}

std::pair<int, int> find_available_ports(const Network_config& wanted, std::vector<int>* http_fds,
                                         std::vector<int>* ws_fds) {
  int http = search_available_ports(wanted.Http_port, wanted.Websocket_port, http_fds);
  if (http == 0) return {0, 0};
  int ws = search_available_ports(wanted.Websocket_port, http, ws_fds);
  if (ws == 0 && http_fds != nullptr) close_all(*http_fds);
  return {http, ws};
}

}  // namespace kestrum::launcher
