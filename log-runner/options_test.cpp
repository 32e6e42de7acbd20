/*
 * Checks parse_command_line from three sides: lines it must refuse, one line that sets most fields
 * at once, and the rule that the last file size option wins. Each test builds its arguments
 * without a program name and passes them through parse(), which adds one. The tables hold one
 * command line per row, and a failure message names the row by its reason or its last word.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrum::log {
namespace {

using session::Mode;

// Puts a program name in front because parsing starts at argv[1]. The vector is taken by value, so
// the insertion leaves the caller's row as it was.
bool parse(std::vector<const char*> args, RunnerOptions& options) {
  args.insert(args.begin(), "kestrum_log_runner");
  return parse_command_line(static_cast<int>(args.size()), args.data(), options);
}

struct BadLine {
  const char* why;
  std::vector<const char*> args;
};

TEST(RunnerCommandLine, RejectsMalformedLines) {
  const BadLine cases[] = {
      {"no mode", {"--log-root", "/r", "--tool-name", "t"}},
      {"two modes", {"--single", "--single-start", "--log-root", "/r"}},
      {"same mode twice", {"--single", "--single"}},
      {"missing value", {"--single", "--log-root"}},
      {"missing tool value", {"--single", "--tool-name"}},
      {"unknown option", {"--single", "--verbose"}},
      {"stray word", {"--single", "extra"}},
      {"reload of 0", {"--single", "--settings-reload-sec", "0"}},
      {"reload signed", {"--single", "--settings-reload-sec", "+5"}},
      {"size with sign", {"--single", "--file-max-bytes", "-1"}},
      {"size with blank", {"--single", "--file-max-kb", " 1"}},
      {"size with unit", {"--single", "--file-max-mb", "1M"}},
      {"size empty", {"--single", "--root-max-mb", ""}},
      {"size missing", {"--single", "--keep-free-mb"}},
      {"above 64 bits", {"--single", "--file-max-bytes", "18446744073709551616"}},
      {"MB product overflows", {"--single", "--file-max-mb", "17592186044416"}},
      {"KB product overflows", {"--single", "--file-max-kb", "18014398509481984"}},
  };
  for (const BadLine& c : cases) {
    // A fresh struct for each row: with a shared one, the mode left by an earlier row would make
    // the next row fail as a second mode, hiding the reason under test.
    RunnerOptions options;
    EXPECT_FALSE(parse(c.args, options)) << c.why;
  }
}

TEST(RunnerCommandLine, ReadsEveryOption) {
  RunnerOptions options;
  // The mode stands between other options on purpose, as order must not matter. "echo --x" is one
  // argument and has to stay one.
  ASSERT_TRUE(parse({"--tool-name", "cpu", "--sequence-step", "--step-id", "s1", "--log-root",
                     "/logs", "--settings-file", "/s.json", "--settings-reload-sec", "3",
                     "--root-max-mb", "2", "--keep-free-mb", "1", "--", "sh", "-c", "echo --x"},
                    options));
  EXPECT_EQ(options.mode, Mode::sequence_step);
  EXPECT_EQ(options.tool_name, "cpu");
  EXPECT_EQ(options.step_id, "s1");
  EXPECT_EQ(options.log_root, "/logs");
  EXPECT_EQ(options.settings_file, "/s.json");
  EXPECT_EQ(options.settings_reload_sec, 3u);
  EXPECT_EQ(options.limits.total_max_bytes, 2u * 1048576);
  EXPECT_EQ(options.limits.keep_free_bytes, 1u * 1048576);
  // Options after "--" belong to the command, unparsed.
  EXPECT_EQ(options.command, (std::vector<std::string> {"sh", "-c", "echo --x"}));
}

// Covers both orders of two units, and the largest megabyte count that fits: 17592186044415 *
// 1048576 is 2^64 - 1048576. With no size option the limit stays 0.
TEST(RunnerCommandLine, LastFileSizeOptionCounts) {
  struct Case {
    std::vector<const char*> args;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {{"--single", "--file-max-bytes", "1000"}, 1000},
      {{"--single", "--file-max-kb", "3"}, 3072},
      {{"--single", "--file-max-mb", "2", "--file-max-bytes", "7"}, 7},
      {{"--single", "--file-max-bytes", "7", "--file-max-mb", "2"}, 2 * 1048576},
      {{"--single", "--file-max-mb", "17592186044415"}, 17592186044415ull * 1048576},
      {{"--single"}, 0},
  };
  for (const Case& c : cases) {
    RunnerOptions options;
    ASSERT_TRUE(parse(c.args, options)) << c.args.back();
    EXPECT_EQ(options.limits.file_max_bytes, c.bytes) << c.args.back();
    EXPECT_EQ(options.settings_reload_sec, 10u);
  }
}

}  // namespace
}  // namespace kestrum::log
