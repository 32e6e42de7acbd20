// The command table, the progress texts and the word splitting, linked in directly.
#include <gtest/gtest.h>

#include "command_table.h"
#include "long_settings.h"
#include "script_helpers.h"

namespace {

// The numeric values are checked as well as the words, so moving an enumerator or a table entry
// makes this fail.
TEST(CommandTable, WordsAndValues) {
  EXPECT_EQ(name_to_command("state"), CMD_STATE);
  EXPECT_EQ(name_to_command("package"), 17);
  EXPECT_EQ(name_to_command("unknown"), 18);
  EXPECT_EQ(name_to_command(""), 18);
  // The round trip also shows that the words are distinct: name_to_command returns the first
  // match, so a repeated word would give back the lower index.
  for (int i = 0; i < CMD_COUNT; ++i) EXPECT_EQ(name_to_command(command_to_name(i)), i);
  EXPECT_EQ(command_to_name(18), "");
  EXPECT_EQ(command_to_name(-1), "");
}

// The cases sit on both sides of each limit: 50 and 51, 98 and 99, 99 and 100. 99 has no text of
// its own.
TEST(ProgressInfo, TextPerRange) {
  struct Case {
    int progress;
    const char* text;
  } cases[] = {{-5, "Changing configuration, please wait..."},
               {0, "Changing configuration, please wait..."},
               {50, "Changing configuration, please wait..."},
               {51, "Changing configuration, almost done..."},
               {98, "Changing configuration, almost done..."},
               {99, ""},
               {100, "Completed"},
               {101, ""}};
  for (const auto& c : cases) EXPECT_EQ(getProgressInfo(c.progress), c.text) << c.progress;
}

TEST(BlankWords, TextAfterTheLastBlankIsNotAWord) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(blankWords("a b "), (Words{"a", "b"}));
  // The second blank closes an empty word, and "b" is dropped because no blank follows it.
  EXPECT_EQ(blankWords("a  b"), (Words{"a", ""}));
  EXPECT_EQ(blankWords("tail"), Words{});
  EXPECT_EQ(blankWords(""), Words{});
}

}  // namespace
