#include "launch_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace kestrum::launcher;

namespace {

// A throw-away installation root with a few executables in it.
struct TempRoot {
  fs::path dir;
  TempRoot() {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/launcher-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "config");
  }
  ~TempRoot() { fs::remove_all(dir); }
  // Creates the parent folders too, so tests can name nested paths directly. The script is never
  // run; its existence is what matters.
  void executable(const std::string& rel) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << "#!/bin/sh\n";
    fs::permissions(dir / rel, fs::perms::owner_all);
  }
};

}  // namespace

TEST(AppConfig, DecodesEveryKeyAndIgnoresUnknownOnes) {
  std::string error;
  App_config cfg = decode_app_config(R"(
frontend: {name: console, path: console/console}
backend: {name: hub, path: hub/kestrum-hub, extra: 1}
plugins:
  - {name: agent, path: plugins/osrefinement/agent, args: "-v  -x"}
network: {http_port: 18911, websocket_port: 18912}
daemon_mode: true
request_timeout_seconds: 45
colour: blue
)",
                                     error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(cfg.Frontend.Path, "console/console");
  EXPECT_EQ(cfg.Backend.Name, "hub");
  ASSERT_EQ(cfg.Plugins.size(), 1u);
  EXPECT_EQ(cfg.Plugins[0].Args, "-v  -x");
  EXPECT_EQ(cfg.Network.Http_port, 18911);
  EXPECT_EQ(cfg.Network.Websocket_port, 18912);
  EXPECT_TRUE(cfg.Daemon_mode);
  EXPECT_EQ(cfg.Request_timeout_seconds, 45);
  EXPECT_EQ(describe(cfg),
            "{Frontend:{Name:console Path:console/console Args:} Backend:{Name:hub Path:hub/kestrum-hub Args:} "
            "Plugins:[{Name:agent Path:plugins/osrefinement/agent Args:-v  -x}] "
            "Network:{Http_port:18911 Websocket_port:18912} Daemon_mode:true Request_timeout_seconds:45}");
}

TEST(AppConfig, BadValuesKeepWhatDecoded) {
  // The first three cases have one bad value or section, and the rest must still decode. In the
  // fourth the unclosed brace fails the whole parse, so the port is 0 and not 7. Empty text is no
  // error.
  struct Case {
    const char* yaml;
    int http;       // expected
    bool daemon;    // expected
    bool error;     // a problem is reported
  } cases[] = {
      {"network: {http_port: abc, websocket_port: 2}\ndaemon_mode: true\n", 0, true, true},
      {"network: {http_port: 5}\ndaemon_mode: maybe\n", 5, false, true},
      {"network: [1, 2]\ndaemon_mode: true\n", 0, true, true},
      {"network: {http_port: 7\n", 0, false, true},  // not YAML at all
      {"", 0, false, false},
  };
  for (const auto& c : cases) {
    // Fresh for each case, since the decoder keeps an error that is already set.
    std::string error;
    App_config cfg = decode_app_config(c.yaml, error);
    EXPECT_EQ(cfg.Network.Http_port, c.http) << c.yaml;
    EXPECT_EQ(cfg.Daemon_mode, c.daemon) << c.yaml;
    EXPECT_EQ(!error.empty(), c.error) << c.yaml;
  }
}

TEST(AppConfig, MissingFileLeavesEverythingZero) {
  TempRoot root;
  App_config cfg = read_app_config(root.dir.string());
  EXPECT_TRUE(cfg.Plugins.empty());
  EXPECT_EQ(cfg.Network.Http_port, 0);
  LaunchTables t = load_cmd_setting(cfg, root.dir.string(), true);
  // With an empty Path, join_root gives the root itself.
  EXPECT_EQ(t.backend_cmd.exec_cmd_method, root.dir.string());
}

// Five plugin entries leave three records: "gone" has no file, and the two named "same" share one
// key.
TEST(LaunchTables, PluginTableFromConfig) {
  TempRoot root;
  root.executable("hub/kestrum-hub");
  root.executable("plugins/a/one");
  root.executable("plugins/b/two");
  std::string error;
  App_config cfg = decode_app_config(R"(
backend: {name: hub, path: ./hub/kestrum-hub}
frontend: {name: console, path: console/console}
plugins:
  - {name: same, path: plugins/a/one, args: "first"}
  - {name: gone, path: plugins/none/missing}
  - {name: blanks, path: plugins/a/one, args: "    "}
  - {name: words, path: plugins/b/two, args: " -p  8  --x\t"}
  - {name: same, path: plugins/b/two}
)",
                                     error);
  // Stops here on a decoding problem, which would make the table checks below meaningless.
  ASSERT_EQ(error, "");
  LaunchTables t = load_cmd_setting(cfg, root.dir.string(), true);
  // The leading "./" of the configured path must not show up in the joined one.
  EXPECT_EQ(t.backend_cmd.exec_cmd_method, (root.dir / "hub/kestrum-hub").string());
  // The console is not checked for existence here.
  EXPECT_EQ(t.frontend_cmd.exec_cmd_method, (root.dir / "console/console").string());

  // Checked before the lookups below, because operator[] on a map inserts a missing key and would
  // change the size.
  ASSERT_EQ(t.plugins_cmd_map.size(), 3u);
  EXPECT_FALSE(t.plugins_cmd_map.contains("gone"));
  EXPECT_EQ(t.plugins_cmd_map["same"].exec_cmd_method, (root.dir / "plugins/b/two").string());
  // The second "same" has no arguments, so "first" must not be carried over from the one it
  // replaced.
  EXPECT_TRUE(t.plugins_cmd_map["same"].exec_cmd_args.empty());
  // Four blanks are not an empty string, so they do reach split_args, which finds no words in
  // them.
  EXPECT_TRUE(t.plugins_cmd_map["blanks"].exec_cmd_args.empty());
  EXPECT_EQ(t.plugins_cmd_map["words"].exec_cmd_args, (std::vector<std::string>{"-p", "8", "--x"}));
}
