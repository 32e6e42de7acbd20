// Round trips of the built-in "version" command through the real agent over
// loopback WebSocket, beside the same measurement against a client that only
// echoes (the floor: one WebSocket hop each way and nothing else).
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "fake_hub.h"

namespace {
using kestrum::testing::FakeHub;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Warm-up rounds give no latency sample, but they do fall inside the timed span that measure()
// scales for its throughput figure.
constexpr int kWarmup = 200;
constexpr int kRounds = 3000;

// Answers every message with itself.
class EchoClient {
 public:
  using client = websocketpp::client<websocketpp::config::asio_client>;
  explicit EchoClient(unsigned short port) {
    endpoint_.clear_access_channels(websocketpp::log::alevel::all);
    endpoint_.clear_error_channels(websocketpp::log::elevel::all);
    endpoint_.init_asio();
    // Runs on the thread that is inside run(). The overload taking an error code reports a failed
    // send through `ec` instead of throwing out of the handler; the round then shows up as a
    // missing answer in measure().
    endpoint_.set_message_handler([this](websocketpp::connection_hdl hdl, client::message_ptr m) {
      websocketpp::lib::error_code ec;
      endpoint_.send(hdl, m->get_payload(), m->get_opcode(), ec);
    });
    websocketpp::lib::error_code ec;
    auto con = endpoint_.get_connection("ws://127.0.0.1:" + std::to_string(port), ec);
    endpoint_.connect(con);
    // connect() only queues the attempt; the handshake and every echo happen while run() executes
    // here. The constructor therefore returns before the connection is open, and main waits for it
    // with wait_opened().
    thread_ = std::thread([this] { endpoint_.run(); });
  }
  // stop() makes run() return so that the join can finish. The join must come before the members
  // go away: the thread still uses endpoint_, and destroying a joinable std::thread terminates the
  // process.
  ~EchoClient() {
    endpoint_.stop();
    thread_.join();
  }

 private:
  client endpoint_;
  std::thread thread_;
};

struct Figures {
  double per_second;
  double p50_us;
  double p99_us;
};

// Keeps one request in flight at a time, so throughput here is the inverse of the mean round trip,
// not the peer's capacity under load. Whatever message arrives next counts as the answer, so the
// hub's queue must be empty on entry.
Figures measure(FakeHub& hub, const std::string& request) {
  std::vector<double> micros;
  const auto start = FakeHub::clock::now();
  for (int i = 0; i < kWarmup + kRounds; ++i) {
    const auto sent = FakeHub::clock::now();
    hub.send(request);
    if (!hub.next(10s)) {
      std::fprintf(stderr, "no answer to round %d\n", i);
      std::exit(1);
    }
    if (i >= kWarmup)
      micros.push_back(
          std::chrono::duration<double, std::micro>(FakeHub::clock::now() - sent).count());
  }
  // The clock covers warm-up too, so the elapsed time is scaled by 3000/3200: 3.2 s in total
  // counts as 3.0 s, which gives 1000 req/s.
  const double seconds =
      std::chrono::duration<double>(FakeHub::clock::now() - start).count() *
      kRounds / (kWarmup + kRounds);
  // The percentiles are read by position, so the samples must be sorted first: with 3000 of them,
  // p50 is index 1500 and p99 index 2970.
  std::sort(micros.begin(), micros.end());
  return {kRounds / seconds, micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

void print(const char* name, const Figures& f) {
  std::printf("%-22s %9.0f req/s   p50 %8.1f us   p99 %8.1f us\n", name, f.per_second, f.p50_us,
              f.p99_us);
}

pid_t start_agent(const fs::path& root, unsigned short port) {
  const fs::path dir = root / "plugins/osrefinement";
  fs::create_directories(dir / "config");
  fs::create_directories(root / "config");
  std::ofstream(root / "config/interface.yaml") << "websocket_port: " << port << "\n";
  std::ofstream(dir / "config/agent_config.json")
      << nlohmann::json{{"serverIP", "127.0.0.1"},
                        {"pluginList",
                         {{"osrefinement",
                           {{"pluginName", "osrefinement"},
                            {"pluginVersion", "bench"},
                            {"pluginPath", TEST_PLUGIN},
                            {"URI", "api/v1/osrefinement"}}}}}}
             .dump();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child runs in the plugin's directory, from which its own configuration is at config/ and
    // the interface file at ../../config/. Failures leave through _exit, so the child neither
    // flushes stdio buffers copied from the parent nor runs its exit handlers.
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(AGENT_BINARY, AGENT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace

int main() {
  std::printf("agent_roundtrip_bench: %d sequential round trips over loopback WebSocket\n",
              kRounds);
  const std::string request = R"({"URI":"api/v1/osrefinement/version","method":"GET","sessionid":"b"})";

  Figures echo{};
  {
    // The inner scope tears down the echo client and its hub before the agent starts, so the two
    // measurements do not compete for the CPU.
    FakeHub hub;
    EchoClient client(hub.port());
    if (!hub.wait_opened(1, 10s)) return 1;
    echo = measure(hub, request);
  }
  print("echo client (floor)", echo);

  const fs::path root = fs::temp_directory_path() / ("agent_bench_" + std::to_string(::getpid()));
  FakeHub hub;
  const pid_t agent = start_agent(root, hub.port());
  Figures through{};
  const bool connected = hub.wait_opened(1, 30s);
  if (connected) {
    // It has to be taken off the queue here; otherwise measure() would accept it as the answer to
    // round 0 and pair each later answer with the wrong request.
    hub.next(10s);  // the capability announcement
    through = measure(hub, request);
  }
  ::kill(agent, SIGKILL);
  ::waitpid(agent, nullptr, 0);
  // A System V segment outlives its process, and SIGKILL gives the agent no chance to remove it.
  // The key is the constant minus the agent's pid: pid 0x100 gives 0x20150607. Size 0 and flags 0
  // only look up an existing segment and create none.
  const int id = shmget(static_cast<key_t>(0x20150707u - static_cast<unsigned>(agent)), 0, 0);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  fs::remove_all(root);
  if (!connected) {
    std::fprintf(stderr, "the agent did not connect\n");
    return 1;
  }
  print("agent \"version\"", through);
  std::printf("ratio agent/echo: throughput %.2f, p50 %.2f, p99 %.2f\n",
              through.per_second / echo.per_second, through.p50_us / echo.p50_us,
              through.p99_us / echo.p99_us);
  return 0;
}
