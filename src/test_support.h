// Small helpers shared by the agent's tests: a private temporary folder and
// file writing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kestrum/nrvlog.h"

namespace agent_test {
namespace fs = std::filesystem;

/// A fresh folder for the current test, removed at its end.
class TempDir {
 public:
  TempDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::path(testing::TempDir()) /
            ("agent_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
             info->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
  if (executable)
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Test programs log to the console only (the record checks read standard output).
class ConsoleLogOnly : public testing::Environment {
 public:
  void SetUp() override { NrvLog_Default("-s 0 -d 5"); }
};

inline testing::Environment* const kConsoleLogOnly =
    testing::AddGlobalTestEnvironment(new ConsoleLogOnly);

}  // namespace agent_test
