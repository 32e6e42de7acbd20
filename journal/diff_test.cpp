#include "diff.h"

#include <gtest/gtest.h>

using kestrum::journal::unified_diff;

TEST(UnifiedDiff, MarksChangedLinesWithContext) {
  struct Case {
    const char* name;
    std::string before, after, body;  // body: the diff without its two head lines
  } cases[] = {
      {"equal", "a\n", "a\n", ""},
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"added to empty", "", "x\n", "@@ -0,0 +1,1 @@\n+x\n"},
      {"far apart makes two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       "X\n2\n3\n4\n5\n6\n7\n8\n9\nY\n",
       "@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+Y\n"},
  };
  for (const auto& c : cases) {
    std::string diff = unified_diff(c.before, c.after, "f");
    if (c.body.empty()) {
      EXPECT_EQ(diff, "") << c.name;
      continue;
    }
    EXPECT_EQ(diff, "--- f (before)\n+++ f (after)\n" + c.body) << c.name;
  }
}
