// Routing a request envelope: built-in commands per plugin key, the library's
// DoCommand, and the fixed error envelopes for everything that cannot be served.
#include "request_handler.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {
using namespace agent_test;


// There is always one more element than there are slashes: a trailing slash adds an empty last
// element, and empty text gives one empty element.
TEST(SplitUri, ElementsAndQuery) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"api/v1/osrefinement/status?item=a", {"api", "v1", "osrefinement", "status?item=a"}},
      {"api/v1/toolbench/stress/cpu/start", {"api", "v1", "toolbench", "stress", "cpu", "start"}},
      {"api/v1", {"api", "v1"}},
      {"api/v1/", {"api", "v1", ""}},
      {"", {""}},
  };
  for (const auto& [uri, elements] : cases) EXPECT_EQ(split_uri(uri), elements) << uri;
}

// Names are compared whole and case-sensitively, so a query such as "version?x=1" gives 4, the
// index that sends a request to the library.
TEST(NewNameToCommand, BuiltInNamesOnly) {
  EXPECT_EQ(new_name_to_command("version"), 0);
  EXPECT_EQ(new_name_to_command("capability"), 1);
  EXPECT_EQ(new_name_to_command("systeminfo"), 2);
  EXPECT_EQ(new_name_to_command("list"), 3);
  for (const char* other : {"version?x=1", "Version", "", "state"})
    EXPECT_EQ(new_name_to_command(other), 4) << other;
}

// Builds a fresh two-plugin configuration for each test through the real initConfig, and captures
// what handle_request prints next to what it returns.
class RoutingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both entries name the same library file, which the dynamic loader maps once, so alpha and
    // beta share its global state. This is why a library answer to alpha can carry
    // "plugin":"beta", while the built-in commands still answer from each plugin's own entry.
    const std::string plugin = std::string(TEST_PLUGIN_PATH);
    const auto entry = [&](const std::string& name) {
      return nlohmann::json{{"pluginName", name},
                            {"pluginVersion", "1-" + name},
                            {"pluginPath", plugin},
                            {"URI", "api/v1/" + name}};
    };
    write_file(dir_ / "agent_config.json",
               nlohmann::json{{"serverIP", "127.0.0.1"},
                              {"pluginList", {{"alpha", entry("alpha")}, {"beta", entry("beta")}}}}
                   .dump());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // initConfig returns false on success. An assertion failing here in SetUp keeps the test body
    // from running on a half-built configuration.
    ASSERT_FALSE(initConfig((dir_ / "none.yaml").string(), (dir_ / "agent_config.json").string(),
                            config_));
    // Both captures have to end before a test calls answer, because googletest allows one active
    // capture per stream.
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  std::string answer(const std::string& request) {
    testing::internal::CaptureStdout();
    std::string text = handle_request(request, config_);
    trace_ = testing::internal::GetCapturedStdout();
    return text;
  }
  TempDir dir_;
  AgentConfig config_;
  // Printed output of the latest answer call only; each call overwrites it.
  std::string trace_;
};

TEST_F(RoutingTest, AnswersByKeyAndCommand) {
  struct Case {
    std::string request;
    std::string expected;
  } cases[] = {
      // A built-in answer is the request with "result" added; each key answers from its own entry.
      {R"({"URI":"api/v1/alpha/version","method":"GET","param":{"a":1},"sessionid":"s1"})",
       R"({"URI":"api/v1/alpha/version","method":"GET","param":{"a":1},"result":{"status":200,"version":"1-alpha"},"sessionid":"s1"})"},
      {R"({"URI":"api/v1/beta/version","sessionid":"s2"})",
       R"({"URI":"api/v1/beta/version","result":{"status":200,"version":"1-beta"},"sessionid":"s2"})"},
      {R"({"URI":"api/v1/alpha/list"})",
       R"({"URI":"api/v1/alpha/list","result":{"plugins":["alpha"],"status":200}})"},
      // "plugins" reaches every plugin; the one called last answers.
      {R"({"URI":"api/v1/plugins/list"})",
       R"({"URI":"api/v1/plugins/list","result":{"plugins":["beta"],"status":200}})"},
      {R"({"URI":"api/v1/alpha/capability"})",
       R"({"URI":"api/v1/alpha/capability","result":{"alpha":{"e":[]},"status":200}})"},
      // Not a built-in name: the library answers.
      {R"({"URI":"api/v1/alpha/version?x=1","sessionid":"s3"})",
       R"({"URI":"api/v1/alpha/version?x=1","result":{"command":"version?x=1","plugin":"beta","status":200},"sessionid":"s3"})"},
      // Built-in commands need a plugin that matches.
      {R"({"URI":"api/v1/other/version"})", kNotSupported},
      {R"({"URI":"api/v1/alpha/empty"})", kNotSupported},
      {R"({"URI":"api/v1/"})", kNotSupported},
      {R"({"URI":"api/v1/alpha/huge"})", kResultTooLarge},
      {R"({"URI":"api/v1/alpha/throw"})", kLibraryFailed},
      {R"({"method":"GET"})", kIllegalCommand},
      {R"({"URI":5})", kIllegalCommand},
      {R"({"URI":"api/v1"})", kIllegalCommand},
      {"not json", kIllegalCommand},
      {"", kIllegalCommand},
      {R"(["URI"])", kIllegalCommand},
      // Nested deeper than any request is never handed to a library.
      {R"({"URI":"api/v1/alpha/version","p":)" + std::string(40, '[') + std::string(40, ']') + "}",
       kIllegalCommand},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.request), c.expected) << c.request;
}

TEST_F(RoutingTest, RequestSizeLimit) {
  const std::string head = R"({"URI":"api/v1/alpha/echo","pad":")";
  const std::string tail = "\"}";
  // The padding brings the request to exactly 1023 bytes: 34 for the head, 987 of padding and 2
  // for the tail.
  const std::string fits = head + std::string(1023 - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(fits.size(), 1023u);
  EXPECT_NE(answer(fits).find(R"("command":"echo")"), std::string::npos);
  // JSON permits trailing white space, so the text still parses at 1024 bytes and only the size
  // check can refuse it.
  EXPECT_EQ(answer(fits + " "), kIllegalCommand);
}

TEST_F(RoutingTest, TracesRequestAndAnswer) {
  const std::string request = R"({"URI":"api/v1/alpha/version"})";
  const std::string text = answer(request);
  EXPECT_TRUE(trace_.starts_with(std::string(60, '=') + "\n\x1b[34mrecv message(")) << trace_;
  // Pins the order of the output: request, chosen command, then answer. The search starts after
  // the time stamp, whose value differs from run to run.
  EXPECT_NE(trace_.find("):\n" + request + "\x1b[0m\nCommand is version\n\x1b[35mszResult: " +
                        text + "\x1b[0m\n"),
            std::string::npos)
      << trace_;
  answer(R"({"method":"GET"})");
  EXPECT_NE(trace_.find("Command is illegal.\n"), std::string::npos);
  answer(R"({"URI":"api/v1/other/x"})");
  EXPECT_NE(trace_.find("Command is not found.\n"), std::string::npos);
}

// With no plugins the routing loop calls nothing and the result buffer stays empty, which is
// reported as not supported. That holds for built-in names and for the "plugins" selector too,
// since both are served only through a plugin in the map.
TEST(EmptyPluginTable, EveryRequestIsNotSupported) {
  AgentConfig config;
  testing::internal::CaptureStdout();
  EXPECT_EQ(handle_request(R"({"URI":"api/v1/plugins/list"})", config), kNotSupported);
  EXPECT_EQ(handle_request(R"({"URI":"api/v1/osrefinement/version"})", config), kNotSupported);
  testing::internal::GetCapturedStdout();
}

}  // namespace
