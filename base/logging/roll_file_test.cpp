/*
 * Runs RollFile against real files in a folder of its own per test and checks names, contents and
 * which files survive. The fixture supplies settings that point at a "logs" folder, and the tests
 * change single fields before they refresh or write. Most checks list the folder in sorted order,
 * where rolled files come last among log files because "_" sorts after the digits. The folder
 * helper is tested separately at the end.
 */
#include "roll_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrum::logging {
namespace {
namespace fs = std::filesystem;

class RollFileTest : public testing::Test {
 protected:
  // The process id and test name keep parallel runs apart, and the folder is removed first in case
  // an earlier run with the same id left it. "logs" itself is not made here: RollFile has to
  // create it on the first write.
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("roll_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    conf_ = default_conf(4321);
    set_text(conf_.path, (dir_ / "logs").string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_ / "logs"))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The "logs" folder must exist already, as an ofstream creates no folders and its failure would
  // go unnoticed here.
  void touch(const std::string& name) { std::ofstream(dir_ / "logs" / name) << "x"; }

  fs::path dir_;
  NrvLogConf conf_{};
};

TEST_F(RollFileTest, FileNamesFollowTimePidTemplateAndMode) {
  struct Case {
    const char* template_name;
    int gray;
    int pid;
    const char* suffix;
  } cases[] = {
      {"", 0, 4321, "@4321.html"},
      {"default", 0, 4321, "@4321.html"},
      {"defaultish", 1, 4321, "@4321.log"},
      {"mine", 0, 4321, "@4321__mine.html"},
      {"", 0, -1, "@0.html"},
  };
  for (const auto& c : cases) {
    // Without this, two cases with the same file name within one second would make RollFile_New
    // sleep until the name is free.
    fs::remove_all(dir_);
    set_text(conf_.template_name, c.template_name);
    conf_.static_gray = c.gray;
    conf_.pid = c.pid;
    RollFile roll;
    roll.RollFile_RefreshConfigure(conf_);
    roll.write(conf_, "record");
    const std::string name = fs::path(roll.current_path()).filename().string();
    EXPECT_TRUE(name.ends_with(c.suffix)) << name;
    // The time takes 19 characters, so with "@4321.html" the name must have 29. An unwanted
    // template suffix would still pass the ends_with check if it stood before the "@", but not
    // this one.
    EXPECT_EQ(name.size(), std::string("2026-12-16_06-09-10").size() + std::string(c.suffix).size())
        << name;
    const std::string text = read(roll.current_path());
    EXPECT_EQ(text.starts_with("<!DOCTYPE html>"), c.gray == 0) << name;
    EXPECT_TRUE(text.ends_with("record")) << name;
  }
}

TEST_F(RollFileTest, SizeLimitRollsAndKeepsOnlyOnePreviousFile) {
  conf_.limit = 1000;
  RollFile roll;
  roll.RollFile_RefreshConfigure(conf_);
  const std::string record(300, 'a');
  // The running count goes 300, 600, 900, which stays below the limit of 1000.
  for (int i = 0; i < 3; ++i) roll.write(conf_, record);
  EXPECT_EQ(names().size(), 1u);  // 900 bytes: not yet
  roll.write(conf_, record);      // 1200 bytes: rolled
  auto files = names();  // "__" sorts after the digits
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[1].starts_with("__")) << files[1];
  const std::string rolled = read(dir_ / "logs" / files[1]);
  EXPECT_TRUE(rolled.ends_with(std::string(kHtmlTail))) << rolled.substr(rolled.size() - 40);

  // The roll set the count back to 0, so it takes four more records to reach 1200. That roll
  // deletes the first rolled file before it renames the current one, which leaves one rolled and
  // one new file.
  for (int i = 0; i < 4; ++i) roll.write(conf_, record);  // the second roll
  files = names();
  ASSERT_EQ(files.size(), 2u) << "the previously rolled file is deleted";
  EXPECT_EQ(std::count_if(files.begin(), files.end(),
                          [](const std::string& n) { return n.starts_with("__"); }),
            1);
}

TEST_F(RollFileTest, GrayChangeRollsIntoPlainFile) {
  RollFile roll;
  roll.RollFile_RefreshConfigure(conf_);
  roll.write(conf_, "first");
  // Taken before the change, because the roll renames this file and current_path() then gives the
  // new one.
  const std::string html = fs::path(roll.current_path()).filename().string();
  conf_.static_gray = 1;
  // The change is noticed by the check at the start of write(), so "second" goes wholly into the
  // new plain file, which has no HTML head.
  roll.write(conf_, "second");
  const auto files = names();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], "__" + html);
  EXPECT_TRUE(files[0].ends_with(".log"));
  EXPECT_EQ(read(dir_ / "logs" / files[0]), "second");
  EXPECT_TRUE(read(dir_ / "logs" / files[1]).ends_with(std::string("first") + kHtmlTail));
}

// Five names count for the default template: they end in .html or .log and hold no "__". With a
// limit of 2 the three oldest go, 01 to 03. The rolled file, the "mine" file, the text file and
// the folder don't count, although some sort earlier.
TEST_F(RollFileTest, PruningDeletesOldestOwnFilesOnly) {
  // Creating "sub" also creates "logs", which touch() needs.
  fs::create_directories(dir_ / "logs" / "sub");
  for (const char* name :
       {"2020-01-01_00-00-01@1.html", "2020-01-01_00-00-02@2.log", "2020-01-01_00-00-03@3.html",
        "2020-01-01_00-00-04@4.html", "2020-01-01_00-00-05@5.html", "__2020-01-01_00-00-00@9.html",
        "2019-01-01_00-00-00@7__mine.html", "notes.txt"})
    touch(name);
  conf_.files = 2;
  RollFile roll;
  roll.RollFile_RefreshConfigure(conf_);
  EXPECT_EQ(names(), (std::vector<std::string>{
                         "2019-01-01_00-00-00@7__mine.html", "2020-01-01_00-00-04@4.html",
                         "2020-01-01_00-00-05@5.html", "__2020-01-01_00-00-00@9.html",
                         "notes.txt", "sub"}));

  // Another template prunes only its own files.
  touch("2019-01-01_00-00-01@8__mine.html");
  set_text(conf_.template_name, "mine");
  conf_.files = 1;
  roll.RollFile_RefreshConfigure(conf_);
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "2019-01-01_00-00-00@7__mine.html"));
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "2019-01-01_00-00-01@8__mine.html"));
  // Two default files are still there with a limit of 1, which shows that they were not counted
  // for "mine".
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "2020-01-01_00-00-04@4.html"));
}

TEST_F(RollFileTest, CurrentFileSurvivesAZeroFileLimit) {
  RollFile roll;
  roll.RollFile_RefreshConfigure(conf_);
  roll.write(conf_, "kept");
  conf_.files = 0;
  // The current file is the one candidate and excess is 1, but it is passed as the file to keep.
  // Had it been deleted, the next write would still succeed on the open handle, so the test reads
  // the file back by its path.
  roll.RollFile_RefreshConfigure(conf_);
  roll.write(conf_, " still");
  EXPECT_TRUE(read(roll.current_path()).ends_with("kept still"));
}

TEST_F(RollFileTest, UnwritableFolderLosesRecordsButRetries) {
  fs::create_directories(dir_);
  // A plain file in the folder's place makes the open fail whatever the user's rights are, so this
  // also holds for root.
  std::ofstream(dir_ / "logs") << "a file where the folder should be";
  RollFile roll;
  roll.RollFile_RefreshConfigure(conf_);
  roll.write(conf_, "lost");
  EXPECT_TRUE(roll.current_path().empty());
  fs::remove(dir_ / "logs");
  // The failed open left no file set, so this write goes through RollFile_New again and creates
  // the folder.
  roll.write(conf_, "kept");
  ASSERT_FALSE(roll.current_path().empty());
  EXPECT_TRUE(read(roll.current_path()).ends_with("kept"));
}

TEST(MakeFolders, CreatesParentsAndReadsBackslashes) {
  const fs::path base = fs::path(testing::TempDir()) / ("mk_" + std::to_string(::getpid()));
  fs::remove_all(base);
  // Backslashes are ordinary name characters on Linux, so without the conversion this would not
  // give three nested folders.
  EXPECT_TRUE(make_folders(base.string() + "\\a\\b/c"));
  EXPECT_TRUE(fs::is_directory(base / "a" / "b" / "c"));
  // A folder that exists already counts as success.
  EXPECT_TRUE(make_folders((base / "a").string()));
  fs::remove_all(base);
}

}  // namespace
}  // namespace kestrum::logging
