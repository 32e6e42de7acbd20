// The real agent binary, started in an install-like folder, against a small
// WebSocket server: requests, announcements, callback results, reconnection
// and everything a peer may send that is not a proper request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "fake_hub.h"
#include "foreign_server.h"

namespace {
using kestrum::testing::FakeHub;
using kestrum::testing::ForeignServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

const char kIllegal[] =
    R"({"URI":"api/v1/common/error","method":"GET","sessionid":"1698677526000","result":"command is illegal"})";
const char kNotSupported[] =
    R"({"URI":"api/v1/common/error","method":"GET","sessionid":"1698677526000","result":"unknown request/not support"})";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

// An install root with the agent's folder, its configuration and the scripts.
class AgentProcess {
 public:
  /// `alpha_extra`: members added to the entry of the plugin "alpha".
  explicit AgentProcess(const std::string& port_line, bool with_agent_config = true,
                        const json& alpha_extra = json::object()) {
    root_ = fs::path(testing::TempDir()) /
            ("agent_proc_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    dir_ = root_ / "plugins/osrefinement";
    fs::create_directories(dir_ / "config");
    if (!port_line.empty()) write_file(root_ / "config/interface.yaml", "network:\n" + port_line);
    const auto entry = [](const std::string& name, const std::string& path) {
      return json{{"pluginName", name},
                  {"pluginVersion", "1-" + name},
                  {"pluginPath", path},
                  {"URI", "api/v1/" + name},
                  {"functionList", {{"f", {{"cmd", name + "-cmd"}}}}}};
    };
    json alpha = entry("alpha", std::string(TEST_PLUGIN_PATH));
    alpha.update(alpha_extra);
    if (with_agent_config)
      write_file(dir_ / "config/agent_config.json",
                 json{{"serverIP", "127.0.0.1"},
                      {"pluginList",
                       {{"alpha", alpha},
                        {"beta", entry("beta", std::string(TEST_PLUGIN_PATH))},
                        {"missing", entry("missing", "./libmissing.so")},
                        {"noreg", entry("noreg", std::string(TEST_PLUGIN_NOREG_PATH))}}}}
                     .dump(4));
    write_file(root_ / "plugins/scripts/get_systeminfo.sh",
               "#!/bin/sh\necho 'cpu=TestCPU#memory=1 GB'\n", true);
    write_file(root_ / "plugins/scripts/get_networkinfo.sh",
               "#!/bin/sh\necho 'eth0: 10.1.2.3'\n", true);
    write_file(root_ / "plugins/scripts/get_diskinfo.sh", "#!/bin/sh\necho 'sda#5G'\n", true);
  }

  ~AgentProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // The logging settings segment outlives the process by design; tests clean up.
      const int id = shmget(static_cast<key_t>(0x20150707u - static_cast<unsigned>(pid_)), 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    fs::remove_all(root_);
  }

  void start() {
    const std::string binary = AGENT_BINARY_PATH;
    ASSERT_FALSE(binary.empty());
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir_.c_str()) != 0) _exit(127);
      const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The agent starts with only what its service manager would give it.
      ::close_range(3, ~0u, 0);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  /// Waits for the process to end; its exit status, or -1 when it is still running.
  int wait_exit(std::chrono::seconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
    }
    return -1;
  }

  bool alive() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && !zombie(); }

  /// Waits until the agent's standard output holds `text` `count` times.
  bool wait_stdout(const std::string& text, std::chrono::seconds timeout, int count = 1) const {
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms))
      if (occurrences(stdout_text(), text) >= count) return true;
    return false;
  }

  std::string stdout_text() const { return read_file(dir_ / "stdout.txt"); }
  std::string stderr_text() const { return read_file(dir_ / "stderr.txt"); }
  const fs::path& dir() const { return dir_; }

  static int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

 private:
  bool zombie() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "Z";
  }

  fs::path root_;
  fs::path dir_;
  pid_t pid_ = 0;
};

// The next message that is not a capability announcement.
std::optional<FakeHub::Message> next_answer(FakeHub& hub) {
  for (;;) {
    auto message = hub.next(20s);
    if (!message) return message;
    if (message->text.find("/capability\"") == std::string::npos ||
        message->text.find("\"sessionid\":\"1698677526000\"") == std::string::npos)
      return message;
  }
}

std::string ask(FakeHub& hub, const std::string& request) {
  hub.send(request);
  auto answer = next_answer(hub);
  return answer ? answer->text : "(no answer)";
}

// Reads the announcements after a connection opens, by plugin key.
std::map<std::string, json> announcements(FakeHub& hub, size_t count) {
  std::map<std::string, json> out;
  while (out.size() < count) {
    auto message = hub.next(20s);
    if (!message) break;
    auto envelope = json::parse(message->text);
    out[envelope["URI"].get<std::string>()] = envelope;
  }
  return out;
}

TEST(AgentProcess, ServesRequestsAndSurvivesBadInput) {
  FakeHub hub;
  AgentProcess agent("  websocket_port: " + std::to_string(hub.port()) + "\n");
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s)) << agent.stdout_text() << agent.stderr_text();

  // One announcement per loaded plugin, each from its own entry.
  auto announced = announcements(hub, 2);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced["api/v1/alpha/capability"].dump(),
            R"({"URI":"api/v1/alpha/capability","method":"GET","result":{"alpha":{"e":[{"n":"alpha-cmd"}]},"status":200},"sessionid":"1698677526000"})");
  EXPECT_TRUE(announced.count("api/v1/beta/capability"));

  struct Case {
    std::string request;
    std::string expected;
  } cases[] = {
      {R"({"URI":"api/v1/alpha/version","method":"GET","sessionid":"7"})",
       R"({"URI":"api/v1/alpha/version","method":"GET","result":{"status":200,"version":"1-alpha"},"sessionid":"7"})"},
      {R"({"URI":"api/v1/beta/version","sessionid":"8"})",
       R"({"URI":"api/v1/beta/version","result":{"status":200,"version":"1-beta"},"sessionid":"8"})"},
      {R"({"URI":"api/v1/alpha/hello","sessionid":"9"})",
       R"({"URI":"api/v1/alpha/hello","result":{"command":"hello","plugin":"beta","status":200},"sessionid":"9"})"},
      {R"({"URI":"api/v1/alpha/empty"})", kNotSupported},
      {R"({"URI":"api/v1/missing/version"})", kNotSupported},
      {R"({"URI":"api/v1/noreg/version"})", kNotSupported},
      {R"({"method":"GET"})", kIllegal},
      {"not json at all", kIllegal},
      {R"({"URI":["api"]})", kIllegal},
      {R"({"URI":"api"})", kIllegal},
      {"", kIllegal},
      {R"({"URI":"api/v1/alpha/x","pad":")" + std::string(2000, 'p') + "\"}", kIllegal},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(hub, c.request), c.expected) << c.request;

  // A message that starts with a newline is dropped: the next answer is the next request's.
  hub.send("\n{\"URI\":\"api/v1/alpha/version\",\"sessionid\":\"dropped\"}");
  EXPECT_NE(ask(hub, R"({"URI":"api/v1/alpha/list","sessionid":"after"})").find("\"after\""),
            std::string::npos);

  const auto huge = json::parse(ask(hub, R"({"URI":"api/v1/alpha/huge"})"));
  EXPECT_EQ(huge["URI"], "api/v1/common/error");

  const auto info = json::parse(ask(hub, R"({"URI":"api/v1/plugins/systeminfo"})"));
  EXPECT_EQ(info["result"]["cpu"], "TestCPU");
  EXPECT_EQ(info["result"]["network"].dump(), R"([{"eth0":"10.1.2.3"}])");
  EXPECT_EQ(info["result"]["disk"].dump(), R"([{"sda":"5G"}])");

  EXPECT_TRUE(agent.alive());

  // Logs: the HTML file in ./logs, the default config/log.json written, the loader's reasons.
  const std::string out = agent.stdout_text();
  EXPECT_NE(out.find("\x1b[36mRegisterCallback\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("libmissing.so: cannot open shared object file"), std::string::npos);
  EXPECT_NE(out.find("\x1b[35mszResult: " + std::string(kIllegal) + "\x1b[0m"), std::string::npos);
  EXPECT_TRUE(fs::exists(agent.dir() / "config/log.json"));
  std::string html;
  for (const auto& entry : fs::directory_iterator(agent.dir() / "logs"))
    if (entry.path().extension() == ".html") html += read_file(entry.path());
  EXPECT_NE(html.find("[Agent] Connection opened"), std::string::npos);
  EXPECT_NE(html.find("[TestPlugin] DoCommand hello"), std::string::npos);
}

// The plugins are announced while the libraries still initialise; a library's
// request waits for them all and is answered in its turn, built-in commands at once.
TEST(AgentProcess, AnnouncesWhileLibrariesInitialiseAndHoldsTheirRequests) {
  FakeHub hub;
  const fs::path gate = fs::path(testing::TempDir()) /
                        ("agent_init_gate_" + std::to_string(::getpid()));
  fs::remove(gate);
  AgentProcess agent("websocket_port: " + std::to_string(hub.port()) + "\n", true,
                     {{"initGate", gate.string()}});
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s)) << agent.stdout_text();
  // alpha's Initialize cannot end before the gate file exists.
  EXPECT_EQ(announcements(hub, 2).size(), 2u);
  EXPECT_EQ(ask(hub, R"({"URI":"api/v1/beta/version","sessionid":"v"})"),
            R"({"URI":"api/v1/beta/version","result":{"status":200,"version":"1-beta"},"sessionid":"v"})");

  hub.send(R"({"URI":"api/v1/alpha/init","sessionid":"held"})");
  hub.send(R"({"URI":"api/v1/alpha/list","sessionid":"after"})");
  std::ofstream(gate).put('\n');
  // Both libraries had initialised (the shared test library keeps the text it
  // got last, beta's) before the request reached it; the answers keep their order.
  const auto held = next_answer(hub);
  ASSERT_TRUE(held) << agent.stdout_text();
  const auto answer = json::parse(held->text);
  EXPECT_EQ(answer["sessionid"], "held");
  EXPECT_NE(answer["result"]["config"].get<std::string>().find(R"("pluginName":"beta")"),
            std::string::npos)
      << held->text;
  const auto after = next_answer(hub);
  ASSERT_TRUE(after);
  EXPECT_EQ(json::parse(after->text)["sessionid"], "after");
  fs::remove(gate);
}

// Slow reads queued at once hold the network thread for longer than the five
// missed pongs that close a silent connection (SilentHubIsClosedAfterFiveMissedPongs):
// the connection stays up and each read is answered, in its order.
TEST(AgentProcess, TenSlowReadsAtOnceAreAllAnsweredOnTheSameConnection) {
  FakeHub hub;
  hub.set_answer_pings(false);
  AgentProcess agent("websocket_port: " + std::to_string(hub.port()) + "\n");
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s)) << agent.stdout_text();
  announcements(hub, 2);

  for (int i = 0; i < 10; ++i)
    hub.send(R"({"URI":"api/v1/alpha/slow","param":{"delay_ms":7000},"sessionid":"r)" + std::to_string(i) + "\"}");
  for (int i = 0; i < 10; ++i) {
    const auto answer = hub.next(30s);
    ASSERT_TRUE(answer) << "read " << i << " unanswered\n" << agent.stdout_text();
    EXPECT_EQ(answer->text, R"({"URI":"api/v1/alpha/slow","result":{"command":"slow","plugin":"beta","status":200},"sessionid":"r)" +
                                std::to_string(i) + "\"}");
    EXPECT_EQ(answer->connection, 1);
  }
  EXPECT_FALSE(hub.wait_closed(1, 0ms)) << agent.stdout_text();
  // Built-in commands answer on the same connection afterwards.
  EXPECT_EQ(ask(hub, R"({"URI":"api/v1/alpha/version","sessionid":"v"})"),
            R"({"URI":"api/v1/alpha/version","result":{"status":200,"version":"1-alpha"},"sessionid":"v"})");
}

TEST(AgentProcess, CallbackResultsOnePerSecondQueuedWhileDisconnected) {
  FakeHub hub;
  AgentProcess agent("websocket_port: " + std::to_string(hub.port()) + "\n");
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s)) << agent.stdout_text();
  announcements(hub, 2);

  // Three results queued at once leave one per second. They are queued a little
  // after the request, so the 202 is surely answered first.
  EXPECT_EQ(ask(hub, R"({"URI":"api/v1/alpha/callback","param":{"count":3,"delay_ms":200},"sessionid":"c"})"),
            R"({"URI":"api/v1/alpha/callback","result":{"status":202},"sessionid":"c"})");
  std::vector<FakeHub::Message> results;
  for (int i = 0; i < 3; ++i) {
    auto message = hub.next(20s);
    ASSERT_TRUE(message);
    results.push_back(*message);
    EXPECT_EQ(json::parse(message->text)["result"]["step"], i + 1);
  }
  // A burst would arrive together; the margin absorbs stalls of a loaded machine.
  EXPECT_GE(results[1].at - results[0].at, 500ms);
  EXPECT_GE(results[2].at - results[1].at, 500ms);

  // Results produced while the hub refuses connections wait for the next one,
  // which is announced first. They come well after the close has gone through.
  ASSERT_EQ(ask(hub, R"({"URI":"api/v1/alpha/callback","param":{"count":2,"delay_ms":1500}})"),
            R"({"URI":"api/v1/alpha/callback","result":{"status":202},"sessionid":""})");
  hub.set_accepting(false);
  hub.close_connection();
  ASSERT_TRUE(hub.wait_closed(1, 20s));
  ASSERT_TRUE(agent.wait_stdout("[Agent] Try reconnect...", 30s, 3));
  hub.set_accepting(true);
  ASSERT_TRUE(hub.wait_opened(2, 30s));
  auto again = announcements(hub, 2);
  EXPECT_TRUE(again.count("api/v1/alpha/capability") && again.count("api/v1/beta/capability"));
  for (int i = 1; i <= 2; ++i) {
    auto message = hub.next(20s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->connection, 2);
    EXPECT_EQ(json::parse(message->text)["result"]["step"], i);
  }
  EXPECT_FALSE(hub.next(1500ms)) << "nothing is sent twice";
}

TEST(AgentProcess, AnUnsendableCallbackResultDoesNotHoldBackTheNext) {
  FakeHub hub;
  AgentProcess agent("websocket_port: " + std::to_string(hub.port()) + "\n");
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s)) << agent.stdout_text();
  announcements(hub, 2);

  ASSERT_EQ(ask(hub, R"({"URI":"api/v1/alpha/callback","param":{"count":2,"unsendable":true},"sessionid":"u"})"),
            R"({"URI":"api/v1/alpha/callback","result":{"status":202},"sessionid":"u"})");
  for (int i = 1; i <= 2; ++i) {
    auto message = hub.next(20s);
    ASSERT_TRUE(message) << "result " << i << " held back\n" << agent.stdout_text();
    EXPECT_EQ(json::parse(message->text)["result"]["step"], i);
  }
  EXPECT_TRUE(agent.wait_stdout("[Agent] Dropped a callback result of 15 bytes, refused 3 times", 5s))
      << agent.stdout_text();
  EXPECT_FALSE(hub.wait_closed(1, 0ms)) << "the connection stays up";
}

// A script the agent runs (and any job it leaves behind) holds neither the hub
// connection nor the agent's log: a job outliving the agent would otherwise keep
// the connection open and hide the agent's end from the hub.
TEST(AgentProcess, ScriptsInheritNeitherTheHubConnectionNorTheLog) {
  FakeHub hub;
  AgentProcess agent("  websocket_port: " + std::to_string(hub.port()) + "\n");
  const fs::path listing = agent.dir() / "script_fds.txt";
  write_file(agent.dir() / "../scripts/get_systeminfo.sh",
             "#!/bin/sh\nfor fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\"; done > " +
                 listing.string() + "\necho 'cpu=TestCPU#memory=1 GB'\n",
             true);
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s)) << agent.stdout_text() << agent.stderr_text();
  announcements(hub, 2);
  ask(hub, R"({"URI":"api/v1/plugins/systeminfo"})");

  const std::string fds = read_file(listing);
  ASSERT_NE(fds.find("get_systeminfo.sh"), std::string::npos) << fds;  // the script's own listing
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("/logs/"), std::string::npos) << fds;
}

// Whoever takes the hub's port while the hub is down is not obeyed: the agent
// sends it nothing (no announcement, no answer) and says why.
TEST(AgentProcess, RefusesAServerOfAnotherUserOnTheHubPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  ForeignServer impostor;
  ASSERT_NE(impostor.port(), 0);
  AgentProcess agent("  websocket_port: " + std::to_string(impostor.port()) + "\n");
  agent.start();
  EXPECT_EQ(impostor.first_connection_bytes(), 0L) << agent.stdout_text();
  EXPECT_TRUE(agent.wait_stdout("[Agent] refused the server at 127.0.0.1:" +
                                    std::to_string(impostor.port()) +
                                    ": its socket belongs to uid 65534, not to uid 0",
                                30s))
      << agent.stdout_text();
  EXPECT_EQ(AgentProcess::occurrences(agent.stdout_text(), "[Agent] Connection opened"), 0);
  EXPECT_TRUE(agent.alive());
}

TEST(AgentProcess, MissingPortOrConfiguration) {
  {
    AgentProcess agent("");  // no interface.yaml at all
    agent.start();
    EXPECT_TRUE(agent.wait_stdout("[Agent] exception_handling: ", 30s, 2)) << agent.stdout_text();
    EXPECT_NE(agent.stderr_text().find("Unable to open file: ../../config/interface.yaml"),
              std::string::npos);
    EXPECT_TRUE(agent.alive());
  }
  {
    AgentProcess agent("  http_port: 1\n", false);
    agent.start();
    EXPECT_EQ(agent.wait_exit(30s), 1);
    EXPECT_NE(agent.stderr_text().find("Failed to open config file."), std::string::npos);
  }
}

// About a minute: five unanswered pings ten seconds apart.
TEST(AgentProcess, SilentHubIsClosedAfterFiveMissedPongs) {
  FakeHub hub;
  hub.set_answer_pings(false);
  AgentProcess agent("websocket_port: " + std::to_string(hub.port()) + "\n");
  agent.start();
  ASSERT_TRUE(hub.wait_opened(1, 30s));
  ASSERT_TRUE(hub.wait_closed(1, 120s)) << agent.stdout_text();
  EXPECT_GE(hub.pings(), 5);
  // The agent logs the close after asking for it, so the hub may see it first.
  EXPECT_TRUE(agent.wait_stdout("[Agent] Close connection", 10s)) << agent.stdout_text();
  const std::string out = agent.stdout_text();
  EXPECT_NE(out.find("[Agent] Ping timeout count:5"), std::string::npos) << out;
  EXPECT_EQ(out.find("[Agent] Ping timeout count:6"), std::string::npos) << out;
  hub.set_answer_pings(true);
  EXPECT_TRUE(hub.wait_opened(2, 30s)) << "the service loop connects again";
}

}  // namespace
