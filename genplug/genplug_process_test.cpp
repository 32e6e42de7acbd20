// genplug as a real process against a small WebSocket server standing in for
// the hub.
#include <signal.h>
#include <sys/wait.h>

#include <utility>  // boost 1.74 asio uses std::exchange without it under C++20

#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <iterator>
#include <set>
#include <thread>

#include "fake_hub.h"
#include "foreign_server.h"
#include "interface_config.h"
#include "pro_exec.h"

namespace fs = std::filesystem;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

using kestrum::testing::FakeHub;
using kestrum::testing::ForeignServer;

// An install tree with genplug at plugins/genplug/ and an interface file.
class GenplugTree {
public:
  // genplug works from the path it is started by, so the symlink at plugins/genplug/ makes it look
  // for config/ two levels up and write log/ inside this tree.
  explicit GenplugTree(int ws_port) {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/genplug-root-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "plugins/genplug");
    fs::create_directories(root_ / "config");
    fs::create_symlink(GENPLUG_EXE, root_ / "plugins/genplug/genplug");
    EXPECT_EQ(kestrum::save_intf_config(root_.string(), {{ws_port - 1, ws_port}}), "");
  }
  ~GenplugTree() { fs::remove_all(root_); }
  kestrum::pro_exec::Spawn spawn() const {
    auto exe = root_ / "plugins/genplug/genplug";
    return {exe.string(), {}, exe.parent_path().string(), true, false, {}, {}};
  }
  fs::path root() const { return root_; }

private:
  fs::path root_;
};

// EXPECT_TRUE records a missing message but does not stop, so the null value returned here keeps
// an empty optional from being dereferenced.
nlohmann::json parse(const std::optional<FakeHub::Message>& message) {
  EXPECT_TRUE(message.has_value());
  return message ? nlohmann::json::parse(message->text) : nlohmann::json();
}

// A port where nothing listens (taken from the OS, then released).
int closed_port() {
  // Port 0 lets the OS choose a free port; the acceptor closes when the function returns, which
  // leaves that port without a listener.
  net::io_context ioc;
  tcp::acceptor a(ioc, {net::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace

// Sends five messages and expects four answers, then interrupts genplug and checks its close
// message, exit status, output and log file. Locals are destroyed in reverse order, so the child
// goes before the tree it runs in and the hub it talks to.
TEST(GenplugProcess, AnswersEveryKindAndStopsOnInterrupt) {
  FakeHub hub;
  GenplugTree tree(hub.port());
  kestrum::pro_exec::Child genplug(tree.spawn());
  ASSERT_TRUE(hub.wait_opened(1, 30s));

  // The second message is not a request and gets no answer.
  hub.send(R"({"URI":"api/v1/plugins/list","method":"GET","sessionid":"1"})");
  hub.send("not json");
  // Spells the member names in other cases, which decode_request must match all the same; `groups`
  // is no known command, so session 2 gets not_supported.
  hub.send(R"({"uri":"api/v1/general/groups","SESSIONID":"2"})");
  hub.send(R"({"URI":"api/v1/other/users","sessionid":"3","param":{"x":"<&>"}})");
  hub.send(R"({"URI":"api/v1/general/users?item=x"})");
  std::map<std::string, nlohmann::json> answers;
  for (int i = 0; i < 4; ++i) {
    auto message = hub.next(30s);
    ASSERT_TRUE(message) << "answer " << i;
    EXPECT_EQ(message->text.back(), '\n');
    auto answer = nlohmann::json::parse(message->text);
    // Each request runs on its own thread and the answers may arrive in any order, so they are
    // filed by session id, with a placeholder key for the one that has none.
    answers[answer.value("sessionid", "<none>")] = answer;
  }
  EXPECT_EQ(answers["1"]["result"], nlohmann::json::parse(R"({"plugins":["general"]})"));
  EXPECT_EQ(answers["2"]["result"], nlohmann::json::parse(R"({"error":"not_supported"})"));
  EXPECT_EQ(answers["3"]["result"], nlohmann::json::parse(R"({"return_Uri":["api/v1/other/users"]})"));
  ASSERT_TRUE(answers.contains("<none>")) << "no sessionid member when the request had none";
  EXPECT_EQ(answers["<none>"]["URI"], "api/v1/general/users?item=x");
  // The accounts come from the machine running the test, so only the shape of the list is checked.
  EXPECT_TRUE(answers["<none>"]["result"]["users"].is_array());

  ::kill(genplug.pid(), SIGINT);
  ASSERT_TRUE(hub.wait_closed(1, 30s));
  EXPECT_FALSE(hub.next(0ms)) << "nothing but the close message";
  EXPECT_EQ(hub.last_close().code, 1000);  // normal
  EXPECT_EQ(hub.last_close().reason, "");
  auto outcome = genplug.wait();
  EXPECT_TRUE(outcome.ok()) << outcome.describe();
  EXPECT_NE(outcome.output.find("\"msg\":\"Interrupt signal received. Closing connection...\""), std::string::npos);
  EXPECT_TRUE(fs::exists(tree.root() / "plugins/genplug/log/genplug.log"));
}

// Odd ids ask for the plugin list and even ids for the users, so an answer paired with the wrong
// id can show up as a URI mismatch.
TEST(GenplugProcess, ConcurrentRequestsEachAnsweredOnce) {
  FakeHub hub;
  GenplugTree tree(hub.port());
  kestrum::pro_exec::Child genplug(tree.spawn());
  ASSERT_TRUE(hub.wait_opened(1, 30s));
  constexpr int kRequests = 40;
  for (int i = 0; i < kRequests; ++i)
    hub.send(nlohmann::json{{"URI", i % 2 ? "api/v1/plugins/list" : "api/v1/general/users"},
                            {"sessionid", std::to_string(i)}}
                 .dump());
  std::multiset<std::string> seen;
  for (int i = 0; i < kRequests; ++i) {
    auto answer = parse(hub.next(30s));
    std::string id = answer.value("sessionid", "");
    int n = std::stoi(id);
    EXPECT_EQ(answer["URI"], n % 2 ? "api/v1/plugins/list" : "api/v1/general/users") << id;
    seen.insert(id);
  }
  // The multiset keeps repeats and the set drops them. Equal sizes after forty answers mean forty
  // different ids; one id answered twice would give 40 against 39.
  EXPECT_EQ(seen.size(), std::set<std::string>(seen.begin(), seen.end()).size());

  // The hub going away ends genplug with status 0.
  hub.close_connection();
  auto outcome = genplug.wait();
  EXPECT_TRUE(outcome.ok()) << outcome.describe();
}

TEST(GenplugProcess, GivesUpAfterFiveFailedDials) {
  GenplugTree tree(closed_port());
  auto outcome = kestrum::pro_exec::run_to_end(tree.spawn());
  EXPECT_EQ(outcome.describe(), "exit status 1");
  std::size_t retries = 0;
  for (std::size_t at = 0; (at = outcome.output.find("Retrying in 2 seconds", at)) != std::string::npos; ++at)
    ++retries;
  // genplug logs the retry line after each failed dial, the fifth included, and pauses two seconds
  // each time, so this test takes about ten seconds.
  EXPECT_EQ(retries, 5u);
  EXPECT_NE(outcome.output.find("Failed to connect to websocket server: "), std::string::npos);
}

// A server of another user on the hub's port is not the hub: genplug says so
// and never opens the WebSocket to it.
TEST(GenplugProcess, RefusesAServerOfAnotherUserOnTheHubPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  ForeignServer impostor;
  ASSERT_NE(impostor.port(), 0);
  const int port = impostor.port();
  GenplugTree tree(port);
  kestrum::pro_exec::Child genplug(tree.spawn());
  const std::string refusal = "refused the server at 127.0.0.1:" + std::to_string(port) +
                              ": its socket belongs to uid 65534, not to uid 0";
  // The refused dial counts as a failed one.
  const std::string kRetry = "Failed to connect to websocket server. Retrying";
  std::string log;
  // Rereads the whole log every 50 ms until the retry line shows or 30 seconds pass. A log that
  // does not exist yet reads as empty text, so the loop just goes on.
  for (auto end = std::chrono::steady_clock::now() + 30s;
       log.find(kRetry) == std::string::npos && std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    std::ifstream in(tree.root() / "plugins/genplug/log/genplug.log");
    log.assign(std::istreambuf_iterator<char>(in), {});
  }
  ::kill(genplug.pid(), SIGKILL);
  genplug.wait();
  EXPECT_NE(log.find(refusal), std::string::npos) << log;
  EXPECT_LT(log.find(refusal), log.find(kRetry)) << log;
}
