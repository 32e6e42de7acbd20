/*
 * Forks a child that gives up root, listens on a loopback port and reports over two pipes: first
 * its port, then its byte total after each connection ends. The constructor blocks until the port
 * arrives or the child has exited.
 */
#include "foreign_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum::testing {

// The server is a child process, since a socket belongs to the user who
// created it and the test itself must stay root.
ForeignServer::ForeignServer() {
  int ports[2], totals[2];
  if (::pipe(ports) != 0 || ::pipe(totals) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // The group is changed first, because setgid() would be refused once setuid() has given up
    // root.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(1);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    // sin_port is still 0, so the system picks a free port and getsockname() reads it back.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      _exit(1);
    const unsigned short port = ntohs(at.sin_port);
    if (::write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    // Runs on across connections: 10 bytes and then 5 are reported as 10 and 15.
    long total = 0;
    for (pollfd ready{listener, POLLIN, 0}; ::poll(&ready, 1, 60000) > 0;) {
      const int con = ::accept(listener, nullptr, nullptr);
      char buffer[4096];
      for (ssize_t n; (n = ::read(con, buffer, sizeof buffer)) > 0;) total += n;
      ::close(con);
      if (::write(totals[1], &total, sizeof total) != sizeof total) _exit(1);
    }
    _exit(0);
  }
  ::close(ports[1]);
  ::close(totals[1]);
  // With the parent's write end closed, a child that exits early gives end of file here instead of
  // an endless wait.
  if (::read(ports[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
  ::close(ports[0]);
  totals_ = totals[0];
}

ForeignServer::~ForeignServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (totals_ >= 0) ::close(totals_);
}

std::optional<long> ForeignServer::first_connection_bytes() {
  pollfd ready{totals_, POLLIN, 0};
  long total = 0;
  if (::poll(&ready, 1, 30000) <= 0 || ::read(totals_, &total, sizeof total) != sizeof total)
    return std::nullopt;
  return total;
}

}  // namespace kestrum::testing
