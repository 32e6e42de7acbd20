/*
 * Claims the listening sockets a parent process left open for the hub and decides what each one
 * serves. take_listen_fds reads and clears the variables, checks that they are meant for this
 * process and yields one name per descriptor. take_handed_sockets then checks each descriptor for
 * type, address family and loopback before role_of picks its role. The first failure throws, so
 * the caller gets all sockets or none. Descriptors are returned as plain numbers and are not
 * closed here. Since the environment is changed, this should run before other threads use it.
 */
#include "handed_sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/algorithm/string/split.hpp>

namespace kestrum::hub {

namespace net = boost::asio;

namespace {
// The protocol of systemd's sd_listen_fds_with_names(3), read here rather than
// through libsystemd: linking it (and the compression and crypto libraries it
// pulls in) was a tenth of the hub's resident memory, for three variables.
constexpr int kFirstHandedFd = 3;

// The variable's text, if set, and the variable cleared.
std::optional<std::string> take_variable(const char* name) {
  // Copied before the variable is cleared, as the pointer from getenv may not stay valid after
  // that.
  std::optional<std::string> text;
  if (const char* value = std::getenv(name)) text = value;
  ::unsetenv(name);
  return text;
}

std::optional<long> parse_number(const std::string& text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "3x", " 3", an empty text and a value too large for long all
  // give nothing. "-3" passes, so callers check the sign themselves.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The names of the descriptors handed to this process ("unknown" where none is
// given), none when they were meant for another one. Clears the variables.
std::vector<std::string> take_listen_fds() {
  // All three are taken before the first return, so they are cleared even when they were meant for
  // another process.
  const auto pid_text = take_variable("LISTEN_PID");
  const auto count_text = take_variable("LISTEN_FDS");
  const auto names_text = take_variable("LISTEN_FDNAMES");
  if (!pid_text) return {};
  const std::optional<long> pid = parse_number(*pid_text);
  if (!pid || *pid <= 0) throw std::runtime_error("cannot take the handed sockets: LISTEN_PID is not a pid");
  // A valid pid of another process is no error: the variables were merely inherited, and the hub
  // goes on without handed sockets.
  if (*pid != ::getpid() || !count_text) return {};
  const std::optional<long> count = parse_number(*count_text);
  // Checked before the count sizes the vector and is cast to int for descriptor numbers.
  if (!count || *count < 0 || *count > 1024)
    throw std::runtime_error("cannot take the handed sockets: LISTEN_FDS is not a count");
  std::vector<std::string> names(static_cast<std::size_t>(*count), "unknown");
  if (names_text) {
    std::vector<std::string> given;
    // Empty fields are kept, so "http::websocket" gives three names and needs LISTEN_FDS to be 3.
    // The empty middle one then gets its role from its port.
    boost::split(given, *names_text, [](char c) { return c == ':'; });
    if (given.size() != names.size())
      throw std::runtime_error("cannot take the handed sockets: LISTEN_FDNAMES does not name each of them");
    names = std::move(given);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int fd = kFirstHandedFd + static_cast<int>(i);
    // F_GETFD also proves that the descriptor is open. Close-on-exec is added to the flags already
    // set, so programs the hub starts do not inherit the listening sockets.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0)
      throw std::runtime_error("cannot take the handed sockets: descriptor " + std::to_string(fd) + ": " +
                               std::strerror(errno));
  }
  return names;
}

// A listening stream socket (sd_is_socket_inet checks the same, and the family,
// which local_endpoint does).
bool is_listening_stream(int fd) {
  // SO_TYPE rules out datagram sockets, and SO_ACCEPTCONN is nonzero only once listen was called.
  // A Unix stream socket passes both and is refused later by its family.
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) return false;
  // getsockopt writes to length, so it is set again before the second call.
  length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value != 0;
}

std::string describe(int fd) { return "handed descriptor " + std::to_string(fd); }

net::ip::tcp::endpoint local_endpoint(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(describe(fd) + ": " + std::strerror(errno));
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6)
    throw std::runtime_error(describe(fd) + " is not a listening TCP socket");
  net::ip::tcp::endpoint endpoint;
  // Bounds the memcpy below, whatever length the kernel reported.
  if (length > endpoint.capacity())
    throw std::runtime_error(describe(fd) + " has an address of unknown form");
  std::memcpy(endpoint.data(), &address, length);
  endpoint.resize(length);
  return endpoint;
}

// A known name decides the role and the port must then agree, unless the configured port is 0,
// meaning not fixed. With http_port 8080, a socket named "http" on 9000 throws; with http_port 0
// it is accepted. Without a known name the port decides, and http wins if both configured ports
// are equal.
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
  const std::vector<std::string> names = take_listen_fds();
  std::vector<HandedSocket> sockets;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int fd = kFirstHandedFd + static_cast<int>(i);
    const std::string& name = names[i];
    if (!is_listening_stream(fd)) throw std::runtime_error(describe(fd) + " is not a listening TCP socket");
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
