// A fresh temporary log root per test case, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrum::log {

class TempLogRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kestrum-log-root-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

}  // namespace kestrum::log
