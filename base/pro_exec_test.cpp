#include "pro_exec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrum::pro_exec::Child;
using kestrum::pro_exec::Spawn;

// Standard error arrives as lines apart from the collected output: a long
// line in pieces of the limit, the last one even without its newline.
TEST(ProExec, StandardErrorComesLineByLine) {
  std::vector<std::string> lines;
  Spawn spawn;
  spawn.path = "/bin/sh";
  spawn.args = {"-c", "printf out; printf 'one\\n%5000s\\nlast' '' | tr ' ' x >&2"};
  spawn.stderr_line = [&](const std::string& line) { lines.push_back(line); };
  const auto outcome = kestrum::pro_exec::run_to_end(spawn);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.output, "out");
  const std::vector<std::string> want = {"one", std::string(Child::kLineLimit, 'x'),
                                         std::string(5000 - Child::kLineLimit, 'x'), "last"};
  EXPECT_EQ(lines, want);
}
