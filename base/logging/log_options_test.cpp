// Settings taken from a configuration document: members that are not whole
// numbers within range leave their setting as it was.
#include "log_options.h"

#include <gtest/gtest.h>

namespace {
using namespace kestrum::logging;
using nlohmann::json;

TEST(AssignSettings, NumbersOutOfRangeLeaveTheSettingUnchanged) {
  struct Case {
    json entry;
    int32_t NrvLogConf::*field;
    int32_t expected;
  };
  // Where the expected value is the default, the member was ignored: 4294967297 leaves limit at
  // 102400. The other rows are accepted: 5000.0 is whole despite its type, 500 files fits an
  // integer and is then clamped to 200, and level -7 is stored as 7 without its sign.
  const Case cases[] = {
      {{{"limit", 5000}}, &NrvLogConf::limit, 5000},
      {{{"limit", 5000.0}}, &NrvLogConf::limit, 5000},
      {{{"limit", 4294967297u}}, &NrvLogConf::limit, 102400},  // would wrap to 1
      {{{"limit", 1e20}}, &NrvLogConf::limit, 102400},
      {{{"limit", 1.5}}, &NrvLogConf::limit, 102400},
      {{{"files", 1e20}}, &NrvLogConf::files, 100},
      {{{"files", 500}}, &NrvLogConf::files, 200},
      {{{"static", {{"level", -1e20}}}}, &NrvLogConf::static_level, 5},
      {{{"static", {{"level", -7}}}}, &NrvLogConf::static_level, 7},
      {{{"static", {{"information", 2147483648u}}}}, &NrvLogConf::static_info, 1},
      {{{"dynamic", {{"level", 9223372036854775807}}}}, &NrvLogConf::dynamic_level, 5},
      {{{"dynamic", {{"information", -1e300}}}}, &NrvLogConf::dynamic_info, 0},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, so that a value assigned by one row cannot pass for the default
    // in the next.
    NrvLogConf conf = default_conf(-1);
    assign_settings(conf, c.entry);
    EXPECT_EQ(conf.*c.field, c.expected) << c.entry.dump();
  }
}

}  // namespace
