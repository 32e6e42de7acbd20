// Which kept token files a restarted hub trusts.
#include "token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kestrum::hub;

namespace {

struct TokenDir : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("kestrum-token-" + random_hex(6));
  fs::path file = dir / "hub.token";
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  void put(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
};

TEST_F(TokenDir, AWrittenTokenIsReadBackAsIs) {
  const std::string token = random_hex(32);
  write_token(file, token);
  EXPECT_EQ(read_kept_token(file), token);
}

TEST_F(TokenDir, AnythingButAPrivateFileOfHexDigitsIsRefused) {
  const std::string good = random_hex(32);
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
  } cases[] = {
      {"readable by the group", good, 0640},
      {"readable by everyone", good, 0644},
      {"too short", good.substr(1), 0600},
      {"a line feed after it", good + "\n", 0600},
      {"upper-case digits", std::string(64, 'A'), 0600},
      {"not hex", std::string(64, 'g'), 0600},
      {"empty", "", 0600},
  };
  for (const auto& c : cases) {
    put(file, c.text, c.mode);
    EXPECT_EQ(read_kept_token(file), "") << c.name;
  }
  fs::remove(file);
  EXPECT_EQ(read_kept_token(file), "") << "missing";

  // A planted link to a good file is not followed.
  put(dir / "elsewhere", good, 0600);
  fs::create_symlink(dir / "elsewhere", file);
  EXPECT_EQ(read_kept_token(file), "") << "a link";
}

}  // namespace
