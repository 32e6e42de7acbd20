#include "ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <random>

using namespace kestrum::launcher;

namespace {

// A block of consecutive loopback ports held busy by listening sockets; single
// ports can be released to make them free again.
class BusyPorts {
public:
  // Draws up to 50 random bases until all `count` ports can be held; one taken port drops the
  // whole block. If every attempt fails, held_ stays empty and base_ stays 0, so check ok() before
  // using base().
  explicit BusyPorts(int count) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> base_dist(20000, 40000);
    for (int attempt = 0; attempt < 50 && held_.empty(); ++attempt) {
      int base = base_dist(rng);
      for (int p = base; p < base + count; ++p) {
        int fd = listen_on(p);
        if (fd < 0) {
          release_all();
          break;
        }
        held_[p] = fd;
      }
      if (!held_.empty()) base_ = base;
    }
  }
  ~BusyPorts() { release_all(); }
  int base() const { return base_; }
  bool ok() const { return !held_.empty(); }
  void release(int port) {
    ::close(held_.at(port));
    // Forget the port as well, or the destructor would close the same descriptor number again,
    // which may belong to another socket by then.
    held_.erase(port);
  }

private:
  static int listen_on(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() needs no check of its own: bind on -1 fails too.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  void release_all() {
    for (auto& [p, fd] : held_) ::close(fd);
    held_.clear();
  }
  std::map<int, int> held_;
  int base_ = 0;
};

}  // namespace

TEST(Ports, CheckPortSeesBusyAndFree) {
  BusyPorts busy(2);
  ASSERT_TRUE(busy.ok());
  EXPECT_FALSE(check_port(busy.base()));
  busy.release(busy.base());
  EXPECT_TRUE(check_port(busy.base()));
  // A plain bind would not reject these two: port 0 lets the kernel choose one, and 70000 cut to
  // 16 bits is 4464.
  EXPECT_FALSE(check_port(0));
  EXPECT_FALSE(check_port(70000));
}

TEST(Ports, SearchChoosesFreePairs) {
  // Offsets from the held block's base: which ports are freed, the configured
  // start ports, and the expected choice (-1: the search answers 0).
  struct Case {
    const char* what;
    std::vector<int> freed;
    int http, ws;
    int want_http, want_ws;
  } cases[] = {
      {"both free", {0, 1}, 0, 1, 0, 1},
      {"equal start ports", {0, 1}, 0, 0, 1, 0},
      {"busy ports skipped", {3, 5}, 0, 4, 3, 5},
      {"websocket search finds nothing", {2}, 2, 1, 2, -1},
      {"all busy", {}, 0, 1, -1, -1},
  };
  for (const auto& c : cases) {
    BusyPorts busy(102);  // every candidate of both searches (100 each), busy unless freed
    ASSERT_TRUE(busy.ok());
    int b = busy.base();
    for (int off : c.freed) busy.release(b + off);
    auto [http, ws] = find_available_ports({b + c.http, b + c.ws});
    EXPECT_EQ(http, c.want_http < 0 ? 0 : b + c.want_http) << c.what;
    EXPECT_EQ(ws, c.want_ws < 0 ? 0 : b + c.want_ws) << c.what;

    // Held: the very listeners that found the ports free stay open, so the
    // ports are never free for someone else between the choice and the hub.
    std::vector<int> http_fds, ws_fds;
    auto held = find_available_ports({b + c.http, b + c.ws}, &http_fds, &ws_fds);
    EXPECT_EQ(held, std::make_pair(http, ws)) << c.what;
    const bool both = http != 0 && ws != 0;
    EXPECT_EQ(!http_fds.empty() && !ws_fds.empty(), both) << c.what;
    if (both) {
      EXPECT_FALSE(check_port(http)) << c.what;
      EXPECT_FALSE(check_port(ws)) << c.what;
    }
    for (int fd : http_fds) ::close(fd);
    for (int fd : ws_fds) ::close(fd);
  }
}

TEST(Ports, SearchStopsAfterOneHundredCandidates) {
  BusyPorts busy(101);
  ASSERT_TRUE(busy.ok());
  busy.release(busy.base() + 100);  // the 101st is free but out of reach
  EXPECT_EQ(search_available_ports(busy.base(), 0), 0);
  // From base+1 the hundred candidates end at base+100, so the freed port is the last one tried.
  EXPECT_EQ(search_available_ports(busy.base() + 1, 0), busy.base() + 100);
}

namespace {

// Whether this machine has IPv6 loopback to listen on.
bool has_ipv6_loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The port stays 0, so the kernel picks a free one and a failed bind points to the address, not
  // to a busy port.
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

int family_of(int fd) {
  sockaddr_storage s{};
  socklen_t size = sizeof s;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &size);
  return s.ss_family;
}

}  // namespace

TEST(Ports, ListenersHoldEveryLoopbackAndAPortTakenOnIpv6IsNotFree) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  BusyPorts block(1);
  ASSERT_TRUE(block.ok());
  const int port = block.base();
  block.release(port);

  auto fds = open_listeners(port);
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(family_of(fds[0]), AF_INET);
  EXPECT_EQ(family_of(fds[1]), AF_INET6);
  for (int fd : fds) {
    EXPECT_GE(fd, 10) << "kept clear of the descriptors the hub is handed";
    ::close(fd);
  }

  // Another program on [::1] alone: the port is not the suite's to take.
  int squatter = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(squatter, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  a.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(squatter, 1), 0);
  EXPECT_TRUE(open_listeners(port).empty());
  EXPECT_FALSE(check_port(port));
  ::close(squatter);
  // This also shows that the refused attempts left no listener behind on 127.0.0.1.
  EXPECT_TRUE(check_port(port));
}
