// The exported calls as a process uses them: options, both outputs, the
// configuration file and a second process changing the settings.
#include "kestrum/nrvlog.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_options.h"
#include "log_settings.h"

namespace {
namespace fs = std::filesystem;
using kestrum::logging::segment_key;

// A macro, so that the recorded call site is the test's own; the tests look for
// "nrvlog_test.cpp,TestBody," in the suffix.
#define TEST_LOG_INFO(...) KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", __VA_ARGS__)

// The settings segment outlives a process by design; a test removes its own.
class RemoveSegment : public testing::Environment {
 public:
  void TearDown() override {
    // Size 0 without flags looks up an existing segment and never creates one. Removal takes
    // effect once the last process has detached.
    const int id = shmget(segment_key(::getpid()), 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
};
// GoogleTest owns and deletes the environment; the constant exists so that the registration runs
// before main.
const auto* const kEnv = testing::AddGlobalTestEnvironment(new RemoveSegment);

// Linux never hands out a pid at or above this (PID_MAX_LIMIT on 64-bit).
constexpr int kPidLimit = 4194304;

// A segment made by a test (mode 0666, as a careless process would), removed
// with the test however it ends. One left by a killed run under the same key
// is removed first.
struct TestSegment {
  explicit TestSegment(key_t key) {
    if (const int stale = shmget(key, 0, 0); stale >= 0) shmctl(stale, IPC_RMID, nullptr);
    // IPC_EXCL makes this fail, leaving id at -1, rather than adopt a segment that already exists.
    // The umask does not apply to shared memory, so the mode really is 0666.
    id = shmget(key, sizeof(kestrum::logging::NrvLogConf), IPC_CREAT | IPC_EXCL | 0666);
  }
  ~TestSegment() {
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  // A copy would remove the same segment a second time.
  TestSegment(const TestSegment&) = delete;
  TestSegment& operator=(const TestSegment&) = delete;
  int id = -1;
};

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NrvLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Takes effect in the first test of the process; later calls return at once.
    NrvLog_Init();
    // Process id and test name keep parallel runs and different tests out of each other's folders.
    dir_ = fs::path(testing::TempDir()) /
           ("nrvlog_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Every test starts from the defaults, in its own folder.
    reset("-s 5 -i 1 -d 5 -j 0 -b '' -l 102400 -c 100 -x " + (dir_ / "logs").string());
  }
  void TearDown() override {
    // The log file is closed before its folder goes, and the next test starts with none open.
    NrvLog_Uninit();
    fs::remove_all(dir_);
  }
  // Applies options and discards what the parser prints. GoogleTest allows one stdout capture at a
  // time, so this must not be called while a test is capturing.
  void reset(const std::string& options) {
    testing::internal::CaptureStdout();
    NrvLog_Default(options.c_str());
    testing::internal::GetCapturedStdout();
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    if (fs::exists(dir_ / "logs"))
      for (const auto& entry : fs::directory_iterator(dir_ / "logs")) out.push_back(entry.path());
    // The directory iterator gives no fixed order, and the tests index into the result.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(NrvLogTest, DefaultInfoRecordOnConsoleAndInHtmlFile) {
  testing::internal::CaptureStdout();
  TEST_LOG_INFO("hello %d", 42);
  // Colour 3 comes out as escape code 33. The message has no newline of its own, yet the console
  // record ends with one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[33mhello 42\x1b[0m\n");
  const auto logs = files();
  ASSERT_EQ(logs.size(), 1u);
  // The pid must follow the '@' directly. If both searches fail, the check compares 0 with npos
  // and still fails.
  EXPECT_EQ(logs[0].filename().string().find('@') + 1,
            logs[0].filename().string().find(std::to_string(::getpid())));
  const std::string html = read(logs[0]);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  // Stops at the opening bracket because a time follows, which the test cannot predict.
  const std::string head =
      "<log><yellow><script type=\"text/plain\">hello 42</script></yellow><gray>\t[";
  const std::size_t at = html.find(head);
  ASSERT_NE(at, std::string::npos) << html;
  const std::string rest = html.substr(at + head.size());
  EXPECT_NE(rest.find("] [INFO] ("), std::string::npos) << rest;
  EXPECT_NE(rest.find("nrvlog_test.cpp,TestBody,"), std::string::npos) << rest;
  // The file is still open here: the record can already be read, and no closing page tags follow
  // it.
  EXPECT_TRUE(rest.ends_with(")</gray>\n</log>")) << rest;
}

TEST_F(NrvLogTest, OptionsSteerTheOutputs) {
  struct Case {
    const char* options;
    bool on_console;
    // Every string starts with "", so in the rows without console output it is on_console that
    // does the checking.
    const char* console_starts;
    bool in_file;
  } cases[] = {
      {"-d -5", true, "hi\n", true},          // gray: no colour, message alone
      {"-d -5 -j 1", true, "hi\n\t[", true},  // gray with suffix in angle brackets
      {"-b 5", false, "", true},              // hidden from the console only
      {"-b 1,3", true, "\x1b[33m", true},     // other levels hidden
      {"-d 4", false, "", true},
      {"-s 4", true, "\x1b[33m", false},
      {"-s 0 -d 0", false, "", false},
  };
  for (const auto& c : cases) {
    // Called by hand so that each row begins with the defaults and an empty folder, instead of
    // inheriting the options and log file of the row before.
    SetUp();
    reset(c.options);
    testing::internal::CaptureStdout();
    TEST_LOG_INFO("hi\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(!out.empty(), c.on_console) << c.options << ": " << out;
    EXPECT_TRUE(out.starts_with(c.console_starts)) << c.options << ": " << out;
    const auto logs = files();
    // With no file at all the first operand is false, so logs[0] is not touched.
    EXPECT_EQ(!logs.empty() && read(logs[0]).find("hi\n") != std::string::npos, c.in_file)
        << c.options;
    TearDown();
  }
  SetUp();
  reset("-d -5 -j 1");
  testing::internal::CaptureStdout();
  // Without a newline in the message the suffix stays on the same line, unlike the "hi\n" row
  // above, where it starts the next one.
  TEST_LOG_INFO("x");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("x\t[")) << out;
  EXPECT_NE(out.find("] [INFO] <"), std::string::npos) << out;
  EXPECT_NE(out.find("nrvlog_test.cpp,TestBody,"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(">\n")) << out;
}

TEST_F(NrvLogTest, OptionValuesAreStored) {
  // The quotes keep the blank in "my logs" within one word.
  reset("-c -1 -l 777 -x \"" + (dir_ / "my logs").string() + "\" -i 0 -j 1 -b 1,3,5");
  // A negative count is clamped to 2, and the 500 further down to 200.
  EXPECT_EQ(NrvLog_Configure_GetFiles(), 2);
  EXPECT_EQ(NrvLog_Configure_GetLimit(), 777);
  EXPECT_EQ(std::string(NrvLog_Configure_GetPath()), (dir_ / "my logs").string());
  EXPECT_EQ(NrvLog_Configure_GetStaticInfo(), 0);
  EXPECT_EQ(NrvLog_Configure_GetDynamicInfo(), 1);
  EXPECT_TRUE(NrvLog_Configure_Hide_Enable());
  // Trying all ten digits shows that the list hides the levels it names and no others.
  for (int level = 0; level <= 9; ++level)
    EXPECT_EQ(NrvLog_Dynamic_Is_Hiden("default", level), level == 1 || level == 3 || level == 5)
        << level;
  // A negative level is stored as two settings: -7 becomes level 7 with the gray flag set.
  reset("-c 500 -s -7");
  EXPECT_EQ(NrvLog_Configure_GetFiles(), 200);
  EXPECT_EQ(NrvLog_Configure_GetStaticLevel(), 7);
  EXPECT_TRUE(NrvLog_Static_Is_Gray_Mode("default"));
  EXPECT_EQ(NrvLog_Configure_GetPid(), ::getpid());
}

TEST_F(NrvLogTest, ShowAllAndHelpAndStrayWords) {
  testing::internal::CaptureStdout();
  // The listing joins level and gray flag again, so the stored 3 is shown as -3.
  NrvLog_Default("-s -3 -v");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[x]Path: " + (dir_ / "logs").string() + "\n[s]Static Level: -3\n"
                     "[i]Static Info: 1\n[d]Dynamic Level: 5\n[j]Dynamic Info: 0\n"
                     "[l]Limit: 102400\n[c]Files: 100\n"),
            std::string::npos)
      << out;
  // Checked apart from the block above, so whatever is printed between Files and Hide is left
  // open.
  EXPECT_NE(out.find("[b]Hide: \n"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  NrvLog_Default("-h -s 1");
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("Option -p [pid]: Set pid (must be the first parameter)\n\n"));
  EXPECT_NE(out.find("(default:\"\", example:\"1,3,5\")\n\nOption -l"), std::string::npos);
  // The 3 is left from the "-s -3" above; the "-s 1" behind -h was not applied.
  EXPECT_EQ(NrvLog_Configure_GetStaticLevel(), 3) << "parsing stops at -h";

  testing::internal::CaptureStdout();
  NrvLog_Default("-s 4 extra");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Non-option argument extra\n");
}

TEST_F(NrvLogTest, MissingConfigFileIsCreatedWithDefaultsAndUsed) {
  // The folder was emptied by SetUp, so -f finds no file here.
  const fs::path config = dir_ / "log.json";
  testing::internal::CaptureStdout();
  NrvLog_Default(("-f " + config.string() + " -n default").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      "{\n"
      "    \"default\":  {\n"
      "        \"path\":  \"" + (dir_ / "logs").string() + "\",\n"
      "        \"limit\":  102400,\n"
      "        \"files\":  100,\n"
      "        \"static\":  {\n"
      "            \"level\":  5,\n"
      "            \"information\":  1\n"
      "        },\n"
      "        \"dynamic\":  {\n"
      "            \"level\":  5,\n"
      "            \"information\":  0,\n"
      "            \"hide\":  \"\"\n"
      "        }\n"
      "    }\n"
      "}";
  // Compared byte for byte, including the two blanks after each colon. The path is the one SetUp
  // set with -x, so the new file holds the settings in force, not the built-in "./logs".
  EXPECT_EQ(read(config), expected);
  // The console shows the parsed document, whose members nlohmann::json keeps sorted by name:
  // "dynamic" comes first here, while the file begins with "path".
  EXPECT_TRUE(out.starts_with("\x1b[33m{\"default\":{\"dynamic\":")) << out;
  EXPECT_TRUE(out.ends_with("}}\x1b[0m\n")) << out;
  EXPECT_EQ(std::string(NrvLog_Configure_Name()), "default");
}

TEST_F(NrvLogTest, ConfigFileTemplateAssignsTheSettingsPresent) {
  const fs::path config = dir_ / "log.json";
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // -f reads it. The words after the last brace are cut off by the reader.
  std::ofstream(config) << R"({"mine": {"limit": 5000, "files": 999,
      "static": {"level": -4}, "dynamic": {"information": 1, "hide": "2"}}} trailing text)";
  reset("-f " + config.string() + " -n mine");
  EXPECT_EQ(NrvLog_Configure_GetLimit(), 5000);
  EXPECT_EQ(NrvLog_Configure_GetFiles(), 200);
  // The single member -4 sets both the level and the gray flag.
  EXPECT_EQ(NrvLog_Configure_GetStaticLevel(), 4);
  EXPECT_EQ(NrvLog_Configure_GetStaticGray(), 1);
  EXPECT_EQ(NrvLog_Configure_GetDynamicLevel(), 5);  // absent: unchanged
  EXPECT_EQ(NrvLog_Configure_GetDynamicInfo(), 1);
  EXPECT_TRUE(NrvLog_Dynamic_Is_Hiden("default", 2));
  EXPECT_EQ(std::string(NrvLog_Configure_Name()), "mine");

  // Export writes what is in force, gray levels negative.
  reset("-e " + (dir_ / "out.json").string());
  const std::string exported = read(dir_ / "out.json");
  EXPECT_NE(exported.find("\"limit\":  5000,"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"level\":  -4,"), std::string::npos) << exported;
}

// Files that break the reader's size or brace rule are replaced by an export of the settings. One
// that passes those rules but is not valid JSON keeps its content. The third row is 14 + 5000 =
// 5014 bytes, so its size counts against it although everything after the last brace is blank.
TEST_F(NrvLogTest, UnusableConfigFiles) {
  struct Case {
    const char* name;
    std::string content;
    bool rewritten;
  } cases[] = {
      {"empty", "", true},
      {"no closing brace", "{\"default\": ", true},
      {"over 4096 bytes", "{\"default\":{}}" + std::string(5000, ' '), true},
      {"broken JSON is left alone", "{\"default\": oops}", false},
  };
  for (const auto& c : cases) {
    const fs::path config = dir_ / "bad.json";
    std::ofstream(config, std::ios::trunc) << c.content;
    // Keeps error reports out of the test output. Stderr is captured separately, so the stdout
    // capture inside reset does not clash with it.
    testing::internal::CaptureStderr();
    reset("-f " + config.string() + " -n default");
    testing::internal::GetCapturedStderr();
    const std::string now = read(config);
    EXPECT_EQ(now != c.content, c.rewritten) << c.name;
    if (c.rewritten) {
      EXPECT_TRUE(now.starts_with("{\n    \"default\":  {\n")) << c.name;
    }
    EXPECT_EQ(NrvLog_Configure_GetStaticLevel(), 5) << c.name;
  }
}

TEST_F(NrvLogTest, AnotherProcessSwitchesToGrayAndTheFileRolls) {
  testing::internal::CaptureStdout();
  TEST_LOG_INFO("before");
  testing::internal::GetCapturedStdout();
  const std::string parent = std::to_string(::getpid());
  const pid_t child = fork();
  if (child == 0) {
    // The first word takes the place of the program name.
    std::vector<std::string> words{"ctl", "-p", parent, "-s", "-5"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    NrvLog_Control(static_cast<int>(argv.size()), argv.data());
    // Skips the exit handlers and buffered output inherited from the parent; a normal exit would
    // run close_all on the child's copy of the open log.
    _exit(0);
  }
  int status = 0;
  // Waiting for the child ensures that its change is in the segment before the parent looks.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(NrvLog_Static_Is_Gray_Mode("default"));

  testing::internal::CaptureStdout();
  // The parent has not touched its log since the change, so it is this record that makes the file
  // roll.
  TEST_LOG_INFO("after");
  testing::internal::GetCapturedStdout();
  const auto logs = files();
  // '_' sorts after the digits, so the finished file with its "__" prefix is expected behind the
  // current one.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(logs[1].filename().string().starts_with("__")) << logs[1];
  EXPECT_TRUE(logs[1].extension() == ".html");
  EXPECT_TRUE(read(logs[1]).ends_with("</pre></body></html>"));
  EXPECT_EQ(logs[0].extension(), ".log");
  // A gray file is plain text: it begins with the message itself, without a page head.
  EXPECT_TRUE(read(logs[0]).starts_with("after\t[")) << read(logs[0]);
}

TEST_F(NrvLogTest, ControlWithoutPidRefusesOptions) {
  std::vector<std::string> words{"ctl", "-s", "1"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  testing::internal::CaptureStdout();
  NrvLog_Control(static_cast<int>(argv.size()), argv.data());
  // This process has settings, but NrvLog_Control does not fall back on them, so -s is refused and
  // the level below stays 5.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: pid must be the first parameter.\n");
  EXPECT_EQ(NrvLog_Configure_GetStaticLevel(), 5);
}

// The settings steer where the (root) agent writes and prunes: owner only.
TEST(NrvLogSegment, IsOwnerOnlyAndOnlyOurOwnIsUsed) {
  using kestrum::logging::mountKeyMemory;
  using kestrum::logging::NrvLogConf;
  // There is no fixture here, so the test creates the segment itself and can run alone.
  NrvLog_Init();
  shmid_ds ds{};
  ASSERT_EQ(shmctl(shmget(segment_key(::getpid()), 0, 0), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);

  // Keys of this process's pid shifted past the kernel's pid limit: no process
  // has them, and no other test run uses them at the same time.
  const int shifted = ::getpid() + kPidLimit;
  // A key is a fixed base minus the pid, so distinct pids give distinct keys: pid 1000 leads to
  // 534053663 and 529859359.
  const key_t loose_key = segment_key(shifted), foreign_key = segment_key(shifted + kPidLimit);
  const TestSegment loose(loose_key);
  ASSERT_GE(loose.id, 0);
  // The key exists, so exclusive creation fails and the mount takes the path that checks the owner
  // and tightens the mode. The mapping lasts until the process ends, even after the segment is
  // removed.
  EXPECT_NE(mountKeyMemory(loose_key), nullptr);
  ASSERT_EQ(shmctl(loose.id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u) << "a loose segment of ours is tightened";

  const TestSegment foreign(foreign_key);
  ASSERT_GE(foreign.id, 0);
  ASSERT_EQ(shmctl(foreign.id, IPC_STAT, &ds), 0);
  // Changes the owner but not the creator. One mismatch is enough for the mount to refuse, and as
  // creator this process may still remove the segment.
  ds.shm_perm.uid = 65534;
  const bool handed_over = shmctl(foreign.id, IPC_SET, &ds) == 0;
  if (!handed_over) GTEST_SKIP() << "only root can hand a segment to another user";
  EXPECT_EQ(mountKeyMemory(foreign_key), nullptr) << "another user's segment is never used";
}

TEST(NrvLogOptionLine, SplitsWordsAndQuotes) {
  using kestrum::logging::split_option_line;
  // Either kind of quote closes a quoted word, and a missing one lets it run to the end of the
  // line. Empty quotes must still yield a word, since "-b ''" is how the hide list is cleared.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"-f config/log.json -n default", {"NrvLog", "-f", "config/log.json", "-n", "default"}},
      {"  -x 'a b'  -b \"1,3\"", {"NrvLog", "-x", "a b", "-b", "1,3"}},
      {"-x 'mixed\" -s 1", {"NrvLog", "-x", "mixed", "-s", "1"}},
      {"-x 'unterminated", {"NrvLog", "-x", "unterminated"}},
      {"-b ''", {"NrvLog", "-b", ""}},
      {"", {"NrvLog"}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(split_option_line(line), words) << line;
}

}  // namespace
