// Test host for OsRefine: loads libosrefine.so with the dynamic loader, as the
// agent does, in a throw-away working directory whose ./scripts/ and PATH hold
// fixture scripts that record how they were called and print canned output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rt_benchmark.h"

namespace osrefine_test {

using nlohmann::json;
namespace fs = std::filesystem;

/// The loaded library and its fixture folder, shared by the tests of one process.
struct Host {
  static fs::path dir;  // working directory with scripts/, bin/, out/, hold/, sysroot/
  static int (*do_command)(const char*, char*, void*, void*);
  static int (*register_callback)(const char*, void*);
  static RtBenchmark* benchmark;
  static RtBenchmarkParam* benchmark_param;
};

class OsRefineTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The whole answer envelope of DoCommand for a request built from the arguments.
  static json envelope(const std::string& uri, const std::optional<json>& param = std::nullopt,
                       const std::string& method = "POST");
  /// Only its "result".
  static json result(const std::string& uri, const std::optional<json>& param = std::nullopt) {
    return envelope(uri, param)["result"];
  }
  /// The raw answer text for a raw request text.
  static std::string raw(const std::string& request);

  /// What the fixture NAME prints (NAME.ARG for one first argument).
  static void out(const std::string& name, const std::string& text);
  /// Keeps the next call of NAME waiting until released.
  static void hold(const std::string& name);
  /// Whether a call of NAME is waiting on its hold.
  static bool held(const std::string& name);
  static void release(const std::string& name);
  /// Writes a file below the simulated root.
  static void sysroot_file(const std::string& path, const std::string& text);

  /// Every recorded call so far, as "sudo ./scripts/x.sh arg" style lines.
  static std::vector<std::string> calls();
  /// Every recorded call as its argument vector: [how sudo ran it, name, args...].
  static std::vector<std::vector<std::string>> argvs();
  /// Whether some recorded call's line equals `line`.
  static bool called(const std::string& line);

  /// Polls `done` until it holds or 60 s pass.
  static bool wait_for(const std::function<bool()>& done);
};

}  // namespace osrefine_test
