#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace kestrum::hub {
namespace {

namespace fs = std::filesystem;

class MetricsTokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("hub-settings-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "config");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Loads the settings with `hub_yaml` and, when `token` is given, the token
  // file metrics.token with `mode`.
  Settings load(const std::string& hub_yaml, const char* token, mode_t mode, std::vector<std::string>& log) {
    std::ofstream(root_ / "config" / "hub.yaml") << hub_yaml;
    const auto file = root_ / "config" / "metrics.token";
    fs::remove(file);
    if (token) {
      std::ofstream(file) << token;
      ::chmod(file.c_str(), mode);
    }
    return load_settings(root_, log);
  }

  fs::path root_;
};

TEST_F(MetricsTokenFile, ReadOnlyFromAPrivateFileOfEnoughCharacters) {
  const std::string secret = "0123456789abcdef0123";
  const std::string secret_line = secret + "\n";
  struct Case {
    const char* name;
    std::string yaml;
    const char* token;
    mode_t mode;
    std::string wanted;
    const char* logged;  // part of the one log line, or nullptr for none
  };
  const Case cases[] = {
      {"not configured", "", secret.c_str(), 0600, "", nullptr},
      {"private file, line end dropped", "metrics_token_file: metrics.token\n", secret_line.c_str(), 0600, secret,
       nullptr},
      {"absolute path", "metrics_token_file: " + (root_ / "config" / "metrics.token").string() + "\n", secret.c_str(),
       0400, secret, nullptr},
      {"readable by the group", "metrics_token_file: metrics.token\n", secret.c_str(), 0640, "",
       "may be read by others"},
      {"readable by all", "metrics_token_file: metrics.token\n", secret.c_str(), 0644, "", "may be read by others"},
      {"too short", "metrics_token_file: metrics.token\n", "short", 0600, "", "less than 16 characters"},
      {"missing", "metrics_token_file: metrics.token\n", nullptr, 0600, "", "cannot be read"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    const Settings s = load(c.yaml, c.token, c.mode, log);
    EXPECT_EQ(s.metrics_token, c.wanted) << c.name;
    // The interface file is missing here: its line comes first.
    std::vector<std::string> about_token;
    for (const auto& line : log)
      if (line.find("metrics_token_file") != std::string::npos) about_token.push_back(line);
    if (c.logged) {
      ASSERT_EQ(about_token.size(), 1u) << c.name;
      EXPECT_NE(about_token[0].find(c.logged), std::string::npos) << c.name << ": " << about_token[0];
    } else {
      EXPECT_TRUE(about_token.empty()) << c.name;
    }
    for (const auto& line : log) EXPECT_EQ(line.find(secret), std::string::npos) << "the token was logged: " << line;
  }
}

}  // namespace
}  // namespace kestrum::hub
