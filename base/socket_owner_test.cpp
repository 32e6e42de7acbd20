// The owner of a loopback connection's far end, from the kernel's netlink
// interface and from the /proc/net tables that stand in where it is missing.
#include "kestrum/socket_owner.h"
#include "foreign_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <fstream>
#include <sstream>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Rows as the kernel writes them on a little-endian machine: 127.0.0.1:8080
// owned by 0 talking to 127.0.0.1:40000, a dual-stack row for the same pair
// owned by 7, ::1:9000 owned by 1000, and a row the parser must pass over.
const char* const kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0000000000000000FFFF00000100007F:1F91 0000000000000000FFFF00000100007F:9C41 01 00000000:00000000 00:00000000 00000000     7        0 2 1\n"
    "   2: 00000000000000000000000001000000:2328 00000000000000000000000001000000:9C42 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n"
    "   3: zz:zz 0100007F:9C43 01 00000000:00000000 00:00000000 00000000     5        0 4 1\n";

TEST(SocketOwner, TableRowsAreMatchedByBothEnds) {
  if (htonl(1) == 1) GTEST_SKIP() << "the rows are written for a little-endian machine";
  struct Case {
    const char* local;
    unsigned short local_port;
    const char* peer;
    unsigned short peer_port;
    std::optional<uid_t> owner;
  } cases[] = {
      {"127.0.0.1", 40000, "127.0.0.1", 8080, 0u},
      {"127.0.0.1", 40001, "127.0.0.1", 8081, 7u},          // a dual-stack socket's row
      {"::ffff:127.0.0.1", 40001, "::ffff:127.0.0.1", 8081, 7u},
      {"::1", 40002, "::1", 9000, 1000u},
      {"127.0.0.1", 8080, "127.0.0.1", 40000, std::nullopt},  // the ends swapped: our own socket
      {"127.0.0.1", 40000, "127.0.0.1", 8081, std::nullopt},
      {"127.0.0.1", 40003, "0.0.0.0", 0, std::nullopt},      // the broken row matches nothing
  };
  for (const auto& c : cases) {
    std::istringstream table(kTable);
    EXPECT_EQ(kestrum::socket_owner_in_table(table, tcp::endpoint(make_address(c.local), c.local_port),
                                             tcp::endpoint(make_address(c.peer), c.peer_port)),
              c.owner)
        << c.local << ":" << c.local_port << " <- " << c.peer << ":" << c.peer_port;
  }
}

// A real connection: both ways of asking name this process's user, and the
// netlink answer and the table agree.
TEST(SocketOwner, BothSourcesNameTheOwnerOfALiveConnection) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(make_address("127.0.0.1"), 0));
  tcp::socket client(io), server(io);
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);

  const auto local = server.local_endpoint(), peer = server.remote_endpoint();
  EXPECT_EQ(kestrum::socket_owner(local, peer), ::geteuid());
  std::ifstream table("/proc/net/tcp");
  EXPECT_EQ(kestrum::socket_owner_in_table(table, local, peer), ::geteuid());

  client.close();
  server.close();
}

}  // namespace

// Who listens on a port, asked before anything is sent: this process for its
// own listener, nobody's server for its, and nothing where no one listens.
TEST(SocketOwner, LoopbackListenerOwnerNamesWhoeverListens) {
  boost::asio::io_context io;
  tcp::acceptor own(io, tcp::endpoint(make_address("127.0.0.1"), 0));
  EXPECT_EQ(kestrum::loopback_listener_owner(own.local_endpoint().port()), ::geteuid());
  const unsigned short closed = own.local_endpoint().port();
  own.close();
  EXPECT_EQ(kestrum::loopback_listener_owner(closed), std::nullopt);

  if (::geteuid() != 0) GTEST_SKIP() << "a server of another user needs root";
  kestrum::testing::ForeignServer foreign;
  ASSERT_NE(foreign.port(), 0);
  EXPECT_EQ(kestrum::loopback_listener_owner(foreign.port()), kestrum::testing::ForeignServer::kNobody);
  // It learnt nothing: the connection carried no byte.
  EXPECT_EQ(foreign.first_connection_bytes(), 0);
}
