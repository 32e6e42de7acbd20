// The real kestrum-hub under clients that stop reading and under a descriptor
// shortage: it must neither touch freed memory, grow without bound nor spin.
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "hub_test_helpers.h"

namespace kestrum::hub::testing {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;
using http::verb;

// A plugin client that answers the hub's plugin-list question and then reads
// nothing more; its small receive buffer makes the hub's writes stall soon.
class StalledPlugin {
 public:
  StalledPlugin(const HubProcess& hub, const std::string& name) {
    auto& socket = ws_.next_layer();
    socket.open(tcp::v4());
    socket.set_option(net::socket_base::receive_buffer_size(4096));
    socket.connect({net::ip::make_address("127.0.0.1"), hub.ws_port()});
    ws_.handshake("127.0.0.1:" + std::to_string(hub.ws_port()), "/");
    boost::beast::flat_buffer buffer;
    ws_.read(buffer);
    json question = json::parse(boost::beast::buffers_to_string(buffer.data()));
    ws_.text(true);
    ws_.write(net::buffer(
        json{{"URI", question["URI"]}, {"sessionid", question["sessionid"]},
             {"result", {{"plugins", {name}}, {"status", 200}}}}
            .dump()));
    EXPECT_TRUE(wait_for([&] { return lists(hub, name); }));
  }

  int fd() { return ws_.next_layer().native_handle(); }
  // What the hub's side of this connection holds unsent, from the kernel's table.
  long unsent_by_hub() {
    auto local = ws_.next_layer().local_endpoint(), remote = ws_.next_layer().remote_endpoint();
    char hub_end[32], our_end[32];
    std::snprintf(hub_end, sizeof hub_end, "0100007F:%04X", remote.port());
    std::snprintf(our_end, sizeof our_end, "0100007F:%04X", local.port());
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, from, to, state, queues;
      fields >> slot >> from >> to >> state >> queues;
      if (from == hub_end && to == our_end) return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return -1;
  }
  // Reads raw bytes until the hub ends the connection or sends nothing for a while.
  void drain() {
    char chunk[65536];
    for (;;) {
      pollfd p{fd(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      if (::read(fd(), chunk, sizeof chunk) <= 0) return;
    }
  }

 private:
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
};

bool answers(const HubProcess& hub) {
  try {
    return api_call(hub, verb::get, "/api/v1/plugins/list").result_int() == 200;
  } catch (const std::exception&) {
    return false;
  }
}

std::string large_body(std::size_t bytes) { return R"({"x":")" + std::string(bytes, 'a') + R"("})"; }

TEST(HubOverload, ClientThatHalfClosesWhileAWriteIsStalledLeavesTheHubWhole) {
  HubProcess hub({.hub_yaml = "max_body_bytes: 16777216\n"});
  StalledPlugin plugin(hub, "alpha");
  // Larger than what the kernel buffers on both sides: the write stays in flight.
  auto call = async_call(hub, verb::post, "/api/v1/alpha/set", large_body(12 << 20));
  // The write is stuck once the hub's send buffer no longer fills.
  long before = -1;
  ASSERT_TRUE(wait_for([&] {
    long now = plugin.unsent_by_hub();
    bool stuck = now > (1 << 20) && now == before;
    before = now;
    if (!stuck) std::this_thread::sleep_for(100ms);
    return stuck;
  }));
  ::shutdown(plugin.fd(), SHUT_WR);
  EXPECT_EQ(call.get().result_int(), 502);
  // The hub's write goes on from the message it still holds.
  plugin.drain();
  EXPECT_TRUE(answers(hub)) << hub.log();
  EXPECT_EQ(hub.log().find("AddressSanitizer"), std::string::npos) << hub.log();
}

TEST(HubOverload, ClientThatStopsReadingIsClosedBeforeItsQueueGrowsWithoutBound) {
  // A queue of 16 bodies at most behind the write in flight; the kernel takes
  // a few MB more.
  HubProcess hub({.hub_yaml = "max_body_bytes: 1048576\n", .request_timeout_seconds = 30});
  StalledPlugin plugin(hub, "alpha");
  std::vector<std::future<HttpResponse>> calls;
  for (int i = 0; i < 40; ++i)
    calls.push_back(async_call(hub, verb::post, "/api/v1/alpha/set", large_body(1000000)));
  for (auto& call : calls) {
    int status = call.get().result_int();
    // Sent before the hub gave up on the client: 502; after: no such plugin.
    EXPECT_TRUE(status == 502 || status == 404) << status;
  }
  EXPECT_NE(hub.log().find("does not read"), std::string::npos) << hub.log();
  EXPECT_FALSE(lists(hub, "alpha"));
  EXPECT_TRUE(answers(hub));
}

// CPU time the process used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

TEST(HubOverload, OutOfDescriptorsTheHubRestsAndAnswersAgainOnceConnectionsClose) {
  HubProcess hub({.max_descriptors = 64});
  net::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (int i = 0; i < 80; ++i) {
    held.push_back(std::make_unique<tcp::socket>(ioc));
    held.back()->connect({net::ip::make_address("127.0.0.1"), hub.http_port()});
  }
  ASSERT_TRUE(wait_for([&] { return hub.log().find("cannot accept") != std::string::npos; }))
      << hub.log();
  // Retrying at once would burn a whole processor while nothing can change.
  const long before = cpu_ticks(hub.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_ticks(hub.pid()) - before, ::sysconf(_SC_CLK_TCK) / 2) << "the hub spins";

  held.clear();
  EXPECT_TRUE(wait_for([&] { return answers(hub); }));
  EXPECT_NE(hub.log().find("accepting connections again"), std::string::npos) << hub.log();
}

}  // namespace
}  // namespace kestrum::hub::testing
