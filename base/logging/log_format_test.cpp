/*
 * Compares whole formatted records, byte for byte, with expected text for the console and the file
 * layouts, and checks the tag and colour tables and the time cache. The layout tests run tables of
 * cases through append_dynamic and append_static with one fixed call site and time text, so the
 * results depend on neither clock nor time zone.
 */
#include "log_format.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrum::logging {
namespace {

const CallSite kSite{"f.cpp", "fn", "12"};
// Stands in for the formatted time; the leading tab is part of the time text, since the layouts
// add no separator before it.
const std::string kTime = "\t[T]";

struct DynamicCase {
  const char* name;
  std::string m;
  int level;
  // Filled in the order info, gray, colour.
  DynamicStyle style;
  std::string expected;
};

// Covers each branch of append_dynamic, with and without a trailing newline where a colour is set.
TEST(LogFormat, DynamicRecordLayouts) {
  const DynamicCase cases[] = {
      {"colour, no info", "hi", 5, {false, false, 3}, "\x1b[33mhi\x1b[0m\n"},
      {"colour, no info, message ends in newline", "hi\n", 5, {false, false, 3},
       "\x1b[33mhi\n\x1b[0m\n\x1b[0m\n"},
      {"gray, no info", "hi", 5, {false, true, 3}, "hi"},
      {"colour 0, no info", "hi", 5, {false, false, 0}, "hi"},
      {"gray with info", "hi", 5, {true, true, 3}, "hi\t[T] [INFO] <f.cpp,fn,12>\n"},
      {"info, colour 0", "hi", 2, {true, false, 0},
       "hi\x1b[0m\t[T]\x1b[0m \x1b[0;41m[ERROR]\x1b[0m\x1b[1;30m (f.cpp,fn,12)\x1b[0m\n"},
      {"info, colour 6", "hi", 5, {true, false, 6},
       "\x1b[36mhi\x1b[0m\x1b[1;30m\t[T]\x1b[0m [INFO] (f.cpp,fn,12)\x1b[0m\n"},
      {"info, colour, message ends in newline", "hi\n", 3, {true, false, 2},
       "\x1b[32mhi\n\x1b[0m\n\x1b[0m\x1b[1;30m\t[T]\x1b[0m \x1b[33m[WARN]\x1b[0m\x1b[1;30m "
       "(f.cpp,fn,12)\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    // A fresh string per case, because the function appends.
    std::string out;
    append_dynamic(out, c.m, c.level, c.style, kSite, kTime);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

struct StaticCase {
  const char* name;
  std::string m;
  int level;
  // Filled in the order info, gray, opening mark, closing mark.
  StaticStyle style;
  std::string expected;
};

// The gray cases pass marks on purpose: the expected text shows that gray drops them.
TEST(LogFormat, StaticRecordLayouts) {
  const StaticCase cases[] = {
      {"html, info, marks", "hi", 5, {true, false, "<yellow>", "</yellow>"},
       "<log><yellow><script type=\"text/plain\">hi</script></yellow>"
       "<gray>\t[T] [INFO] (f.cpp,fn,12)</gray>\n</log>"},
      {"html, info, no marks", "hi", 2, {true, false, nullptr, nullptr},
       "<log><script type=\"text/plain\">hi</script>"
       "<gray>\t[T] <redbg>[ERROR]</redbg> (f.cpp,fn,12)</gray>\n</log>"},
      {"html, no info, marks", "hi", 2, {false, false, "<cyan>", "</cyan>"},
       "<log><cyan><script type=\"text/plain\">hi</script></cyan></log>"},
      {"gray with info", "hi", 7, {true, true, "<cyan>", "</cyan>"},
       "hi\t[T] [DEBUG] (f.cpp,fn,12)\n"},
      {"gray, no info", "hi", 5, {false, true, "<cyan>", "</cyan>"}, "hi"},
      // Logged text never becomes markup when the file is opened in a browser.
      {"html, bare message is escaped", "a<b>&c", 5, {false, false, nullptr, nullptr},
       "a&lt;b&gt;&amp;c"},
      {"html, script end inside a message", "x</SCRIPT><b>", 5, {false, false, "<o>", "</o>"},
       "<log><o><script type=\"text/plain\">x<\\/SCRIPT><b></script></o></log>"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_static(out, c.m, c.level, c.style, kSite, kTime);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(LogFormat, TagsAndColours) {
  EXPECT_STREQ(LevelNoColor(1), "[CRASH]");
  EXPECT_STREQ(LevelTag(8), "\x1b[30;47m[TRACE]\x1b[0m\x1b[1;30m");
  EXPECT_STREQ(LevelHtml(4), "<yellow>[NOTICE]</yellow>");
  // 0 and 6 are empty entries inside the tables, while -1 and 10 test both sides of the range
  // check.
  for (int level : {0, 6, -1, 10}) {
    EXPECT_STREQ(LevelNoColor(level), "") << level;
    EXPECT_STREQ(LevelHtml(level), "") << level;
  }
  EXPECT_STREQ(getcolor(4), "\x1b[34;100m");
  EXPECT_STREQ(getcolor(17), "\x1b[30;47m");
  // Numbers in the gaps and beyond the last colour fall back to the reset sequence.
  for (int colour : {0, 8, 10, 18}) EXPECT_STREQ(getcolor(colour), "\x1b[0m") << colour;
}

TEST(LogFormat, TimeTextFollowsTheSecond) {
  TimeText text("%S");
  // Must be a copy: at returns a reference to its cache, so a reference would change along with
  // the text and the last comparison would fail.
  const std::string first = text.at(1000);
  EXPECT_EQ(text.at(1000), first);
  // One second later the seconds field differs, for example 40 and 41 in UTC.
  EXPECT_NE(text.at(1001), first);
}

}  // namespace
}  // namespace kestrum::logging
