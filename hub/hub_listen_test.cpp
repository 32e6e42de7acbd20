// Where the real kestrum-hub listens: on sockets its parent bound and handed
// over, else on ports it binds itself, never without the IPv6 loopback that
// another program holds.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "hub_test_helpers.h"

namespace kestrum::hub::testing {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using http::verb;

// Puts both ports under the network key of the hub's interface configuration. A port of 0 leaves
// the choice to the hub, so tests that pass 0 must learn the real number from the running hub.
std::string interface_yaml(std::uint16_t http, std::uint16_t ws) {
  return "---\nnetwork:\n    http_port: " + std::to_string(http) +
         "\n    websocket_port: " + std::to_string(ws) + "\n";
}

// A TCP socket bound to `address` (port 0: any free one), listening unless told not to.
std::unique_ptr<tcp::acceptor> bound(net::io_context& ioc, const char* address,
                                     bool listening = true) {
  auto acceptor = std::make_unique<tcp::acceptor>(ioc);
  // The kernel picks the port during bind, so its number is known only afterwards, through
  // port_of. Nothing is hard-coded, which lets tests run side by side without colliding.
  tcp::endpoint endpoint(net::ip::make_address(address), 0);
  acceptor->open(endpoint.protocol());
  acceptor->bind(endpoint);
  if (listening) acceptor->listen();
  return acceptor;
}

std::uint16_t port_of(const tcp::acceptor& acceptor) { return acceptor.local_endpoint().port(); }

// Hands over two listening sockets in three arrangements and checks that each one ends up in its
// proper role, whatever the order of the descriptors.
TEST(HubListen, ServesOnTheSocketsItIsHanded) {
  struct Case {
    std::string name;
    bool named;         // LISTEN_FDNAMES given
    bool http_first;    // order of the descriptors
  } cases[] = {
      {"named, http first", true, true},
      {"named, websocket first", true, false},
      {"roles by port", false, false},
  };
  for (const auto& c : cases) {
    net::io_context ioc;
    auto http = bound(ioc, "127.0.0.1"), ws = bound(ioc, "127.0.0.1");
    // The numbers are read while the acceptors are open, because local_endpoint throws once they
    // are closed further down.
    const std::uint16_t http_port = port_of(*http), ws_port = port_of(*ws);
    // An empty name leaves the hub only the port to tell the roles apart. That is why the
    // configuration below carries the sockets' real ports instead of 0.
    HandedFd h{http->native_handle(), c.named ? "http" : ""};
    HandedFd w{ws->native_handle(), c.named ? "websocket" : ""};
    HubProcess hub({.interface_yaml = interface_yaml(http_port, ws_port),
                    .handed = c.http_first ? std::vector{h, w} : std::vector{w, h}});
    // Only the hub's copies remain: whatever answers now came through them.
    http->close();
    ws->close();
    EXPECT_EQ(hub.http_port(), http_port) << c.name;
    EXPECT_EQ(hub.ws_port(), ws_port) << c.name;
    // A console request on one port and a plugin connection on the other show that the roles were
    // not mixed up; equal port numbers alone would not prove that anything is served.
    EXPECT_EQ(api_call(hub, verb::get, "/api/v1/plugins/list").result_int(), 200) << c.name;
    auto plugin = connect_plugin(hub, {"alpha"});
    EXPECT_NE(hub.log().find("handed socket"), std::string::npos) << c.name;
  }
}

// Each case pairs one unsuitable HTTP socket with a good websocket socket, so a refusal can only
// come from the first of the two.
TEST(HubListen, RefusesHandedSocketsItMustNotServeOn) {
  net::io_context ioc;
  auto ws = bound(ioc, "127.0.0.1");
  auto not_listening = bound(ioc, "127.0.0.1", false);
  auto everywhere = bound(ioc, "0.0.0.0");
  auto stray = bound(ioc, "127.0.0.1");
  net::ip::udp::socket datagram(ioc, {net::ip::make_address("127.0.0.1"), 0});
  struct Case {
    std::string name;
    int fd;
    std::string fd_name;
    std::string says;
  } cases[] = {
      {"bound but not listening", not_listening->native_handle(), "http",
       "not a listening TCP socket"},
      {"a datagram socket", datagram.native_handle(), "http", "not a listening TCP socket"},
      {"listening on every address", everywhere->native_handle(), "http", "not on a loopback"},
      {"unknown role", stray->native_handle(), "unknown", "neither http nor websocket"},
  };
  for (const auto& c : cases) {
    try {
      HubProcess hub({.interface_yaml = interface_yaml(0, port_of(*ws)),
                      .handed = {{c.fd, c.fd_name}, {ws->native_handle(), "websocket"}}});
      ADD_FAILURE() << c.name << ": the hub started";
    } catch (const HubDidNotStart& e) {
      // Handed descriptors start at 3 in the socket activation protocol. The unsuitable socket is
      // handed first, so the message has to name 3 and not 4.
      EXPECT_NE(std::string(e.what()).find("handed descriptor 3"), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// The hand-over variables as systemd's socket activation defines them.
TEST(HubListen, ReadsTheHandOverVariablesAsSocketActivationDoes) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    std::string refusal;  // empty: the hub starts, on the handed sockets or on its own
    bool on_handed;
  } cases[] = {
      {"meant for another process", {{"LISTEN_PID", "PARENT"}}, "", false},
      {"an empty count", {{"LISTEN_FDS", ""}}, "LISTEN_FDS is not a count", false},
      {"a count that is not a number", {{"LISTEN_FDS", "2x"}}, "LISTEN_FDS is not a count", false},
      {"a pid that is not a number", {{"LISTEN_PID", "hub"}}, "LISTEN_PID is not a pid", false},
      {"fewer names than sockets", {{"LISTEN_FDNAMES", "http"}}, "does not name each", false},
      {"names in the other order", {{"LISTEN_FDNAMES", "websocket:http"}}, "", true},
  };
  for (const auto& c : cases) {
    net::io_context ioc;
    auto http = bound(ioc, "127.0.0.1"), ws = bound(ioc, "127.0.0.1");
    try {
      HubProcess hub({.handed = {{http->native_handle(), "http"}, {ws->native_handle(), "websocket"}},
                      .environment = c.environment});
      EXPECT_TRUE(c.refusal.empty()) << c.name << ": the hub started";
      // Swapped names swap the roles; ports of 0 in its configuration accept either.
      const std::uint16_t first = c.environment.count("LISTEN_FDNAMES") ? port_of(*ws) : port_of(*http);
      // The comparison works both ways. In the swapped case the first descriptor becomes the
      // websocket side, so the HTTP port must equal that of ws. In the case meant for another
      // process the port must differ, and it surely does when the hub binds its own, because the
      // test still holds the handed one.
      EXPECT_EQ(hub.http_port() == first, c.on_handed) << c.name;
      EXPECT_EQ(api_call(hub, verb::get, "/api/v1/plugins/list").result_int(), 200) << c.name;
    } catch (const HubDidNotStart& e) {
      EXPECT_FALSE(c.refusal.empty()) << c.name << ": " << e.what();
      if (!c.refusal.empty()) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.name << ": " << e.what();
      }
    }
  }
}

TEST(HubListen, AnIpv6LoopbackPortHeldByAnotherProgramStopsTheHub) {
  net::io_context ioc;
  tcp::acceptor squatter(ioc);
  boost::system::error_code ec;
  // The steps share one error code: after the first failure the later ones are passed over and the
  // test is skipped with that first reason.
  squatter.open(tcp::v6(), ec);
  if (!ec) squatter.set_option(net::ip::v6_only(true), ec);
  if (!ec) squatter.bind({net::ip::make_address("::1"), 0}, ec);
  if (!ec) squatter.listen(net::socket_base::max_listen_connections, ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
  const std::uint16_t port = port_of(squatter);
  // The same port must be free on 127.0.0.1, as the launcher would have found it.
  tcp::acceptor probe(ioc);
  probe.open(tcp::v4());
  probe.bind({net::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) GTEST_SKIP() << "port " << port << " is taken on 127.0.0.1 too";
  probe.close();

  try {
    HubProcess hub({.interface_yaml = interface_yaml(port, 0)});
    ADD_FAILURE() << "the hub runs without [::1]:" << port;
  } catch (const HubDidNotStart& e) {
    EXPECT_NE(std::string(e.what()).find("[::1]:" + std::to_string(port)), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kestrum::hub::testing
