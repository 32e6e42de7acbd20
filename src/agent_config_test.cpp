// Reading the interface and agent configurations, and loading the listed
// plugins: what is kept, what is dropped and what the loader logs.
#include "agent_config.h"

#include <gtest/gtest.h>

#include "kestrum/host_globals.h"
#include "request_handler.h"
#include "test_support.h"

namespace {
using namespace agent_test;


TEST(ParseYaml, ReadsKeyValueLines) {
  TempDir dir;
  // Each line tests one rule. The nested 8090 is replaced by the later 9000, http_port keeps its
  // quotes but loses the trailing words, and the other four lines lack a value, a colon at the end
  // of the first token, or a second token.
  write_file(dir / "interface.yaml",
             "network:\n"
             "    websocket_port: 8090\n"
             "  http_port: \"18911\" trailing words\n"
             "novalue:\n"
             "plain line\n"
             "key:value\n"
             "websocket_port: 9000\n");
  const auto values = parseYAML((dir / "interface.yaml").string());
  // Comparing the whole map also proves that the skipped lines left no entry.
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"http_port", "\"18911\""},
                                                        {"websocket_port", "9000"}}));

  // With no later line to replace it, the indented key is seen to be read under its bare name,
  // without "network".
  write_file(dir / "nested.yaml", "network:\n  websocket_port: 8090\n");
  EXPECT_EQ(parseYAML((dir / "nested.yaml").string()).at("websocket_port"), "8090");
}

TEST(ParseYaml, MissingFileSaysSoOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(parseYAML("/nonexistent/interface.yaml").empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to open file: /nonexistent/interface.yaml\n");
}

// Writes both configuration files into a temporary folder and runs initConfig on them; the tests
// differ mainly in the agent file.
class InitConfigTest : public testing::Test {
 protected:
  // The extra text is pasted in front of the closing brace, so it has to start with its own comma.
  // The version is "1-" and the name, which makes the entries easy to tell apart.
  std::string plugin_entry(const std::string& name, const std::string& path,
                           const std::string& extra = "") {
    return "\"" + name + "\": {\"pluginName\": \"" + name + "\", \"pluginVersion\": \"1-" + name +
           "\", \"pluginPath\": \"" + path + "\", \"URI\": \"api/v1/" + name + "\"" + extra + "}";
  }
  // The interface file is always valid here, so a failure or a message on standard error comes
  // from the agent file.
  bool init(const std::string& agent_config, AgentConfig& config) {
    write_file(dir_ / "interface.yaml", "network:\n  websocket_port: 8090\n");
    write_file(dir_ / "agent_config.json", agent_config);
    return initConfig((dir_ / "interface.yaml").string(), (dir_ / "agent_config.json").string(),
                      config);
  }
  TempDir dir_;
  const std::string plugin_ = std::string(TEST_PLUGIN_PATH);
  const std::string noreg_ = std::string(TEST_PLUGIN_NOREG_PATH);
};

TEST_F(InitConfigTest, LoadsGoodPluginsAndLogsWhyOthersAreDropped) {
  AgentConfig config;
  // The log lines go to standard output, where the test reads them back.
  testing::internal::CaptureStdout();
  const bool failed = init("{\"serverIP\": \"127.0.0.1\", \"pluginList\": {" +
                               plugin_entry("zeta", plugin_, ", \"functionList\": {}") + ", " +
                               plugin_entry("alpha", plugin_) + ", " +
                               plugin_entry("missing", "/nonexistent/libnothing.so") + ", " +
                               plugin_entry("noreg", noreg_) + "," +
                               "\"incomplete\": {\"pluginName\": \"x\"}}}",
                           config);
  // The capture ends before the first ASSERT, which would otherwise leave the function with
  // standard output still captured.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(failed);
  EXPECT_EQ(config.serverIP, "127.0.0.1");
  EXPECT_EQ(config.serverPort, "8090");
  // Of the five entries only alpha and zeta survive: one library file is absent, one lacks an
  // entry point and one entry lacks required members.
  ASSERT_EQ(config.pluginMap.size(), 2u);
  EXPECT_TRUE(config.pluginMap.count("alpha") && config.pluginMap.count("zeta"));

  // The colour codes and the newline are part of the expected text, so this checks the complete
  // line as it is printed.
  EXPECT_NE(out.find("\x1b[33m[Agent] serverIP = 127.0.0.1\x1b[0m\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[33m[Agent] serverPort = 8090\x1b[0m\n"), std::string::npos);
  // The loader's own text for a missing file; just the name for a missing entry point.
  EXPECT_NE(out.find("/nonexistent/libnothing.so: cannot open shared object file"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\x1b[36mRegisterCallback\x1b[0m\n"), std::string::npos) << out;
  // The entry has only a pluginName, and usable_entry stops at the first member it misses, which
  // is pluginVersion in its order.
  EXPECT_NE(out.find("missing string \"pluginVersion\""), std::string::npos) << out;

  // Initialised in ascending key order: the process-wide configuration is the last one's.
  EXPECT_EQ(pluginConfig.value("pluginName", ""), "zeta");
  // Initialize got the entry as compact JSON with its members in byte order
  // (both keys share one library, which keeps the text it got last).
  const std::string request = R"({"URI":"api/v1/zeta/init","sessionid":"1"})";
  testing::internal::CaptureStdout();
  // The request goes through the agent's own handler to reach the loaded library, which answers
  // with the configuration text it was given. The capture around it only keeps the log out of the
  // test output.
  const auto answer = nlohmann::json::parse(handle_request(request, config));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer["result"]["config"],
            R"({"URI":"api/v1/zeta","functionList":{},"pluginName":"zeta","pluginPath":")" +
                plugin_ + R"(","pluginVersion":"1-zeta"})");
}

// Three of the cases must fail with exactly one line on standard error. The last has no
// "pluginList" at all, which is allowed and gives an agent without plugins.
TEST_F(InitConfigTest, UnusableAgentConfigurations) {
  struct Case {
    const char* name;
    std::string text;
    bool failed;
    std::string stderr_text;
  } cases[] = {
      {"not JSON", "{serverIP", true, "Config file is not a JSON object.\n"},
      {"no serverIP", "{\"pluginList\": {}}", true, "Config file has no string \"serverIP\".\n"},
      {"pluginList not an object", "{\"serverIP\": \"h\", \"pluginList\": []}", true,
       "Config file \"pluginList\" is not an object.\n"},
      {"no pluginList means no plugins", "{\"serverIP\": \"h\"}", false, ""},
  };
  // A new AgentConfig per case keeps the empty pluginMap check from depending on the case before.
  for (const auto& c : cases) {
    AgentConfig config;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(init(c.text, config), c.failed) << c.name;
    // The captured log is thrown away, but the call is needed because the capture has to end
    // before the next round can start one.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
    EXPECT_TRUE(config.pluginMap.empty()) << c.name;
  }

  // The interface file written by the loop is still in the folder, so only the agent file is
  // missing here. The reason must appear both in the log and on standard error.
  AgentConfig config;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(initConfig((dir_ / "interface.yaml").string(), (dir_ / "absent.json").string(),
                         config));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[Agent] Failed to open config file"),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open config file.\n");
}

// False means success: a missing interface file is reported on standard error by parseYAML, yet
// the agent still gets its address and an empty port.
TEST_F(InitConfigTest, MissingInterfaceFileLeavesThePortEmpty) {
  // Written directly and not through init(), which would create the interface file as well.
  write_file(dir_ / "agent_config.json", "{\"serverIP\": \"127.0.0.1\"}");
  AgentConfig config;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(initConfig((dir_ / "none.yaml").string(), (dir_ / "agent_config.json").string(),
                          config));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open file: "),
            std::string::npos);
  EXPECT_EQ(config.serverPort, "");
}

}  // namespace
