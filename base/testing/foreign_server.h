// A server of another user (nobody) on a loopback port, where a client looks
// for the hub: it accepts connections and counts the bytes it is sent until
// each one ends. Needs root; port() is 0 when it could not start.
#pragma once

#include <sys/types.h>

#include <optional>

namespace kestrum::testing {

class ForeignServer {
 public:
  static constexpr uid_t kNobody = 65534;

  ForeignServer();
  ~ForeignServer();
  ForeignServer(const ForeignServer&) = delete;
  ForeignServer& operator=(const ForeignServer&) = delete;

  unsigned short port() const { return port_; }
  /// What the server was sent over its first connection, once that one ended.
  std::optional<long> first_connection_bytes();

 private:
  pid_t pid_ = -1;
  int totals_ = -1;
  unsigned short port_ = 0;
};

}  // namespace kestrum::testing
