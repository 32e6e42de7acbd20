// The interface configuration file: its exact bytes, and reading it back.
#include "interface_config.h"


#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace kestrum;

namespace {

// A throw-away installation root with its config folder.
struct TempRoot {
  // Set by the constructor to the folder mkdtemp made and removed with its contents by the
  // destructor.
  fs::path dir;
  TempRoot() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/interface-config-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "config");
  }
  ~TempRoot() { fs::remove_all(dir); }
  // Returns the whole file byte for byte; a missing file reads as an empty string.
  std::string read(const std::string& rel) const {
    std::ifstream in(dir / rel);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace

TEST(InterfaceConfig, FileBytesAndReadBack) {
  TempRoot root;
  std::ofstream(root.dir / "config/interface.yaml") << "network:\n  http_port: 1\n  websocket_port: 2\n  old: x\n";
  ASSERT_EQ(save_intf_config(root.dir.string(), {{18911, 18913}, 120}), "");
  EXPECT_EQ(root.read("config/interface.yaml"),
            "---\nnetwork:\n    http_port: 18911\n    websocket_port: 18913\nrequest_timeout_seconds: 120\n");
  EXPECT_FALSE(fs::exists(root.dir / "config/interface.yaml.tmp"));

  IntfRead r = read_intf_config((root.dir / "config/interface.yaml").string());
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(describe(r.cfg), "{Network:{Http_port:18911 Websocket_port:18913} Request_timeout_seconds:120}");
}

TEST(InterfaceConfig, RequestTimeBudget) {
  struct Case {
    const char* yaml;
    int seconds;  // expected
    bool error;   // a problem is reported
  } cases[] = {
      {"network: {http_port: 1}\n", kDefaultRequestTimeoutSeconds, false},  // written before the budget existed
      {"request_timeout_seconds: 30\n", 30, false},
      {"request_timeout_seconds: 0\n", kDefaultRequestTimeoutSeconds, true},
      {"request_timeout_seconds: -5\n", kDefaultRequestTimeoutSeconds, true},
      {"request_timeout_seconds: soon\n", kDefaultRequestTimeoutSeconds, true},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(decode_request_timeout(YAML::Load(c.yaml), error), c.seconds) << c.yaml;
    EXPECT_EQ(!error.empty(), c.error) << c.yaml << error;
  }
}

// A reader with defaults of its own (the hub's fixed ports) tells a port the
// file leaves out from one it sets to 0 (a port the system picks).
TEST(InterfaceConfig, PortsTheFileLeavesOutKeepTheReadersDefaults) {
  struct Case {
    const char* yaml;
    int http, websocket;
    bool error;
  } cases[] = {
      {"network:\n  http_port: 0\n  websocket_port: 0\n", 0, 0, false},
      {"network:\n  http_port: 5000\n", 5000, 18912, false},
      {"network:\n  http_port: ~\n", 18911, 18912, false},
      {"request_timeout_seconds: 30\n", 18911, 18912, false},
      {"network:\n  http_port: many\n  websocket_port: 7\n", 18911, 7, true},
  };
  for (const auto& c : cases) {
    TempRoot root;
    std::ofstream(root.dir / "config/interface.yaml") << c.yaml;
    IntfRead r = read_intf_config((root.dir / "config/interface.yaml").string(), {{18911, 18912}});
    EXPECT_EQ(r.cfg.Network.Http_port, c.http) << c.yaml;
    EXPECT_EQ(r.cfg.Network.Websocket_port, c.websocket) << c.yaml;
    EXPECT_EQ(!r.error.empty(), c.error) << c.yaml << r.error;
  }
}

// The file is world-readable and its folder may be reached by others: a link
// planted under its name or its old temporary name is replaced, never written through.
TEST(InterfaceConfig, PlantedLinksAreNotFollowed) {
  TempRoot root;
  std::ofstream(root.dir / "victim") << "precious";
  fs::create_symlink(root.dir / "victim", root.dir / "config/interface.yaml.tmp");
  fs::create_symlink(root.dir / "victim", root.dir / "config/interface.yaml");
  ASSERT_EQ(save_intf_config(root.dir.string(), {{18911, 18913}}), "");
  EXPECT_EQ(root.read("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(root.dir / "config/interface.yaml"));
  EXPECT_EQ(fs::status(root.dir / "config/interface.yaml").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(InterfaceConfig, UnwritableFolderIsReported) {
  TempRoot root;
  // Without the folder the temporary file cannot be created, which fails whatever rights the test
  // runs with.
  fs::remove_all(root.dir / "config");
  EXPECT_NE(save_intf_config(root.dir.string(), {{1, 2}}), "");
}

TEST(InterfaceConfig, ReadProblems) {
  TempRoot root;
  IntfRead missing = read_intf_config((root.dir / "config/none.yaml").string());
  EXPECT_FALSE(missing.opened);

  // The unclosed bracket breaks the document as a whole, so loading throws before a port is
  // decoded.
  std::ofstream(root.dir / "config/bad.yaml") << "network:\n    websocket_port: 4000\n    http_port: [\n";
  IntfRead bad = read_intf_config((root.dir / "config/bad.yaml").string());
  EXPECT_TRUE(bad.opened);
  EXPECT_NE(bad.error, "");

  // This document is well formed and just one value is not a number, so the second port must
  // survive the first one's error.
  std::ofstream(root.dir / "config/partial.yaml") << "network:\n    http_port: x\n    websocket_port: 4000\n";
  IntfRead partial = read_intf_config((root.dir / "config/partial.yaml").string());
  EXPECT_NE(partial.error, "");
  EXPECT_EQ(partial.cfg.Network.Websocket_port, 4000);
}
