/*
 * Tests App against real files in a throwaway folder tree, and the translated texts without any
 * files. The fixture makes that tree the working directory, because App finds its log, marker,
 * script and configuration by relative paths. Each test builds its own App from fixed build
 * values, drives it through startup, calls and shutdown as needed, and then checks the returned
 * texts or the files left behind.
 */
#include "app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "texts.h"

namespace fs = std::filesystem;
using namespace kestrum::console;

namespace {

// Each test runs in <tmp>/console with <tmp>/config beside it, as installed.
class AppTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes running at the same time out
    // of each other's folders.
    root_ = fs::temp_directory_path() /
            ("kestrum-console-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "console");
    fs::create_directories(root_ / "config");
    // The old folder has to be read before the change below, or TearDown could not return to it.
    old_ = fs::current_path();
    fs::current_path(root_ / "console");
  }
  void TearDown() override {
    // Leave the temporary tree before deleting it, so the process is not left in a removed working
    // directory.
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  static std::string read(const fs::path& file) {
    // Binary mode and copying the whole buffer keep line ends as they are, so comparisons are
    // exact to the byte.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_, old_;
  BuildInfo build_{"2.0.7", "26102215", "release"};
};

TEST_F(AppTest, VersionLineFromBuildSettings) {
  App app(build_);
  EXPECT_EQ(app.GetVersion(), "Version: 2.0.7 Build: 26102215 VersionType: release");
}

TEST_F(AppTest, ServerConfigReturnsTheFileByteForByte) {
  App app(build_);
  app.startup("/opt/k/console");
  // A missing file is reported as ordinary text in the return value, not as an exception.
  EXPECT_EQ(app.ServerConfig(), "file not found!");
  // The mix of \r\n and \n shows up any line-end conversion, and the percent sequences would
  // change if the text were ever used as a printf format.
  const std::string text = "---\r\nnetwork:\n    http_port: 18911\n    note: 100%s %d %%\n";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(root_ / "config/interface.yaml", std::ios::binary) << text;
  EXPECT_EQ(app.ServerConfig(), text);
  fs::remove(root_ / "config/interface.yaml");
  // A folder under the file's name exists but cannot be read as a file, which gives the read error
  // instead of the "not found" text.
  fs::create_directory(root_ / "config/interface.yaml");
  EXPECT_EQ(app.ServerConfig(), "File read failed: ../config/interface.yaml");
}

// Two runs share one log. The first leaves five lines, indexes 0 to 4, so index 5 is the first
// line of the second run and must carry the "Has Log" wording.
TEST_F(AppTest, LogIsCreatedThenAppendedWithDatedLines) {
  {
    App app(build_);
    app.startup("/opt/k/console");
    app.shutdown();
  }
  {
    App app(build_);
    app.startup("/opt/k/console");
    // An empty optional means success. The %s must reach the log unchanged.
    EXPECT_FALSE(app.WriteLog("from the page %s").has_value());
    app.shutdown();
  }
  std::istringstream lines(read("app.log"));
  std::vector<std::string> texts;
  for (std::string line; std::getline(lines, line);) {
    // "YYYY/MM/DD HH:MM:SS text"
    ASSERT_GE(line.size(), 20u) << line;
    EXPECT_EQ(line[4], '/');
    EXPECT_EQ(line[7], '/');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[13], ':');
    EXPECT_EQ(line[19], ' ');
    // The stamp takes 20 characters: 10 for the date, a space, 8 for the time and another space.
    // The text therefore starts at index 20, and the size assertion above keeps the index checks
    // within the line.
    texts.push_back(line.substr(20));
  }
  // An assertion, not an expectation, because the fixed indexes below would run past the end of a
  // shorter list.
  ASSERT_GE(texts.size(), 8u);
  EXPECT_EQ(texts[0], "Create Log, Starting the application...");
  EXPECT_EQ(texts[1], "Executable Path: /opt/k/console");
  EXPECT_EQ(texts[2], "WebviewUserDataPath: /opt/k/console/WebviewUserData");
  // rfind with position 0 is a prefix test; the user name after it depends on the machine.
  EXPECT_EQ(texts[3].rfind("currentUser.Username: ", 0), 0u);
  EXPECT_EQ(texts[4], "Shutdown");
  EXPECT_EQ(texts[5], "Has Log, Starting the application...");
  // Counted from the end, so the check does not depend on how many lines the second startup
  // writes.
  EXPECT_EQ(texts[texts.size() - 2], "from the page %s");
  EXPECT_EQ(texts.back(), "Shutdown");
}

TEST_F(AppTest, WriteLogBeforeTheLogIsOpenIsAnError) {
  App app(build_);
  EXPECT_EQ(app.WriteLog("early"), "logfile 未初始化");
  // The refused record must not create the log as a side effect.
  EXPECT_FALSE(fs::exists("app.log"));
}

TEST_F(AppTest, StartupFailsWhenTheLogCannotBeOpened) {
  fs::create_directory("app.log");  // not even root can write a folder as a file
  App app(build_);
  EXPECT_THROW(app.startup("/x"), std::system_error);
}

TEST_F(AppTest, EulaMarkerIsSeparateFromTheLog) {
  App app(build_);
  app.startup("/x");
  EXPECT_FALSE(app.IsEulaExisted());
  app.WriteEula();
  EXPECT_TRUE(app.IsEulaExisted());
  app.WriteLog("after the agreement");
  app.shutdown();
  // The first newline stands at the last index, so no second line follows it.
  EXPECT_EQ(read("eula").find("\n"), read("eula").size() - 1) << "one line in the marker";
  std::string log = read("app.log");
  // The acceptance text must stay out of app.log, while the ordinary record and the shutdown line
  // must be in it.
  EXPECT_EQ(log.find("agreement accepted"), std::string::npos);
  EXPECT_NE(log.find("after the agreement"), std::string::npos);
  EXPECT_NE(log.find("Shutdown"), std::string::npos);
}

TEST_F(AppTest, HubTokenIsReadNeverInvented) {
  App app(build_);
  // Without a token file the result is empty; with one, the trailing newline is stripped.
  EXPECT_EQ(app.HubToken(), "");
  std::ofstream(root_ / "config/hub.token") << "abc123\n";
  EXPECT_EQ(app.HubToken(), "abc123");
}

TEST_F(AppTest, OpenBrowserPassesTheAddressAsOneArgument) {
  std::ofstream("run_browser.sh") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > seen\n";
  fs::permissions("run_browser.sh", fs::perms::owner_all);
  App app(build_);
  // The address holds a space, a semicolon, a command substitution and both kinds of quote. If a
  // shell parsed it, the text would change or a file named "pwned" would appear.
  const std::string address = "http://127.0.0.1:1/a b;$(touch pwned)'\"";
  app.OpenBrowser(address);
  // Reading the file at once works only because OpenBrowser returns after the script has finished.
  EXPECT_EQ(read("seen"), "1\n" + address + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

// An empty code and the unlisted fr-FR both fall back to English.
TEST(Texts, CloseQuestionPerLanguage) {
  struct {
    const char* code;
    const char* title;
    const char* text;
  } cases[] = {
      {"en-US", "Quit?", "Are you sure you want to quit?"},
      {"", "Quit?", "Are you sure you want to quit?"},
      {"fr-FR", "Quit?", "Are you sure you want to quit?"},
      {"zh-CN", "關閉 ?", "你确定要关闭 Kestrum 吗？"},
      {"zh-TW", "關閉?", "你確定要關閉 Kestrum 嗎？"},
      {"ja-JP", "閉じますか ?", "Kestrum を閉じますか？"},
      {"ko-KR", "종료하시겠습니까 ?", "Kestrum를 종료하시겠습니까？"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(close_question(c.code).title, c.title) << c.code;
    EXPECT_EQ(close_question(c.code).text, c.text) << c.code;
  }
}

// The six checks use each dialog kind once and between them reach all five language columns, so a
// swapped row or column in the table shows up.
TEST(Texts, DialogTitlesPerLanguage) {
  EXPECT_EQ(dialog_title(DialogKind::json, "zh-CN"), "选择 JSON 文件");
  EXPECT_EQ(dialog_title(DialogKind::image, "zh-TW"), "選擇圖片檔案");
  EXPECT_EQ(dialog_title(DialogKind::all_files, "ja-JP"), "ファイルを選択");
  EXPECT_EQ(dialog_title(DialogKind::wim, "ko-KR"), ".WIM 파일 선택");
  EXPECT_EQ(dialog_title(DialogKind::exe, "de-DE"), "Select EXE File");
  EXPECT_EQ(dialog_title(DialogKind::folder, ""), "Select Folder");
}

}  // namespace
