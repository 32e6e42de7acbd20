#include "common.h"
#include "log_macros.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test programs that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("kestrum-common-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& text) {
    fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  fs::path dir_;
};

std::string status_of(int code, const char* errmsg) {
  // The old content shows that errHandler overwrites the buffer, whereas the capture functions
  // append to it.
  char buffer[kestrum::kResultBufferSize] = "left over";
  errHandler(buffer, code, errmsg);
  return buffer;
}

TEST(ErrHandler, BuildsTheCompactStatusResult) {
  struct Case {
    int code;
    const char* errmsg;
    const char* want;
  } cases[] = {
      {404, nullptr, R"({"errmsg":"NOT_FOUND","status":404})"},
      {200, nullptr, R"({"status":200})"},
      {202, nullptr, R"({"status":202})"},
      {400, "item missing", R"({"errmsg":"item missing","status":400})"},
      {200, "done", R"({"errmsg":"done","status":200})"},
      {405, nullptr, R"({"errmsg":"METHOD_NOT_ALLOW","status":405})"},
      {507, nullptr, R"({"errmsg":"INSUFFICIENT_STORAGE","status":507})"},
      {418, nullptr, R"({"errmsg":"","status":418})"},
      {500, "say \"no\"\n", R"({"errmsg":"say \"no\"\n","status":500})"},
      {500, "bad \xff byte", "{\"errmsg\":\"bad \xef\xbf\xbd byte\",\"status\":500}"},
  };
  // The last case has a byte that is not valid UTF-8; it must come out as the replacement
  // character U+FFFD, not as an exception.
  for (const auto& c : cases) EXPECT_EQ(status_of(c.code, c.errmsg), c.want) << c.code;
}

TEST(ErrHandler, TableHoldsExactlyTheTwelveCodes) {
  std::map<int, std::string> want = {
      {200, "COMMAND_OK"},      {202, "COMMAND_ACCEPTED"}, {400, "BAD_REQUEST"},
      {401, "UNAUTHORIZED"},    {404, "NOT_FOUND"},        {405, "METHOD_NOT_ALLOW"},
      {408, "REQUEST_TIMEOUT"}, {500, "ERROR"},            {501, "NOT_IMPLEMENTED"},
      {503, "SERVICE_UNAVAILABLE"}, {507, "INSUFFICIENT_STORAGE"}, {510, "NOT_EXTENDED"}};
  EXPECT_EQ(errMsg_table, want);
}

TEST(ErrHandler, NeverWritesPastASmallBuffer) {
  // The guard bytes after the buffer must survive, and what is written stays JSON.
  char buffer[24];
  std::memset(buffer, 'x', sizeof buffer);
  // The full result cannot fit in 16 bytes, but the bare status takes 14 characters and a zero, so
  // the fallback is what gets written.
  errHandler(buffer, 500, "a message far longer than the buffer can hold", 16);
  EXPECT_EQ(std::string(buffer), R"({"status":500})");
  EXPECT_EQ(buffer[16], 'x');
}

TEST_F(TempDirTest, CaptureRemovesNewlinesAndJoinsLines) {
  struct Case {
    const char* command;
    const char* want;
  } cases[] = {
      {"echo true", "true"},
      {"true", ""},
      {"printf 'a\\nb\\n\\nc'", "abc"},
      {"echo out; echo err >&2", "out"},
      {"exit 7", ""},
  };
  for (const auto& c : cases) {
    char buffer[64] = {};
    // The return value only says that the command could be run, so "exit 7" gives 0 here as well.
    EXPECT_EQ(execCmdAndGetResult(c.command, buffer, sizeof buffer), 0) << c.command;
    EXPECT_STREQ(buffer, c.want) << c.command;
  }
}

TEST_F(TempDirTest, CaptureOfLongLinesKeepsEveryChunk) {
  // One 2500-character line arrives in several read chunks; none may be lost.
  char buffer[4096] = {};
  // With a 1000-byte read buffer the line arrives as pieces of 999, 999 and 502 characters, the
  // last with the newline.
  execCmdAndGetResult("head -c 2500 /dev/zero | tr '\\0' a; echo", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string(2500, 'a'));
}

TEST_F(TempDirTest, CaptureNeverExceedsTheBufferAndReadsTheCommandToItsEnd) {
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  // Only the first byte is cleared: that makes the buffer an empty string for the append and
  // leaves the rest as guard bytes.
  buffer[0] = '\0';
  // The output is larger than the usual 65536-byte pipe buffer on Linux. If reading stopped once
  // the result was full, with the pipe still open, tr would block and the touch would not be
  // reached.
  std::string command = "head -c 100000 /dev/zero | tr '\\0' a; touch " +
                        shell_quote((dir_ / "finished").string());
  EXPECT_EQ(execCmdAndGetResult(command.c_str(), buffer, 8), 0);
  // A capacity of 8 leaves seven characters and the terminating zero.
  EXPECT_STREQ(buffer, "aaaaaaa");
  EXPECT_EQ(buffer[8], 'x');
  EXPECT_TRUE(fs::exists(dir_ / "finished"));
}

TEST(Capture, AppendsToWhatTheBufferHolds) {
  char buffer[16] = "ab";
  execCmdAndGetResult("echo cd", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(execCmdAndGetResult("echo ignored"), 0);  // no destination at all
  EXPECT_EQ(captureCommand("echo one; echo two"), "onetwo");
  // The limit counts characters without the terminating zero, so a limit of 3 keeps three of them.
  EXPECT_EQ(captureCommand("echo 123456", 3), "123");
}

TEST(ExecCmd, ReturnsTheShellStatus) {
  EXPECT_EQ(execCmd("true"), 0);
  // This is a raw wait status, so the exit code has to be taken out with the wait macros.
  int status = execCmd("exit 3");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(TempDirTest, InterruptWhileAScriptRunsEndsTheCaller) {
  // As a launcher stops the agent: SIGINT to its process group while a long
  // script runs. The caller must end then, not when the script is done.
  const fs::path started = dir_ / "started";
  // The child stands in for the agent. It moves to a process group of its own, so that the
  // interrupt reaches it and its script but not the test program.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    execCmd(("touch " + shell_quote(started.string()) + "; sleep 30").c_str());
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  // Waits up to 20 seconds for the marker. Once it exists the script is running, and the child has
  // long since changed its group, so the group signal has a target.
  for (int i = 0; i < 400 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(started));
  ::kill(-pid, SIGINT);
  int status = 0;
  pid_t ended = 0;
  // Allows 10 seconds, well under the script's 30-second sleep, so a caller that only ends along
  // with its script is still caught.
  for (int i = 0; i < 200 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Kills the whole group, so that a failed test leaves neither the child nor the sleeping script
  // behind.
  if (ended == 0) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // The child must die from the signal itself. Had execCmd merely returned, the child would have
  // left through _exit(0) and counted as a normal exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << "the caller outlived the interrupt (status " << status << ")";
}

TEST_F(TempDirTest, QuotedValuesReachTheCommandAsOneUnchangedArgument) {
  // The recorder writes its argument count and each argument, one per NUL.
  fs::path recorder = write("record.sh", "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > \"$0.argv\"\n");
  fs::permissions(recorder, fs::perms::owner_all);
  // Covers an empty value, quotes, line breaks, a leading dash and characters that the shell would
  // expand or treat as operators.
  const std::string hostile[] = {
      "plain",       "",           "two words", "it's",         "'",       "''\\''",
      "$(touch pwned)", "`touch pwned`", "a; touch pwned", "x\ntouch pwned", "$HOME",
      "*",           "\\",         "a\"b",      "-n",           "| touch pwned", "&& touch pwned",
  };
  for (const auto& value : hostile) {
    std::string command = shell_quote(recorder.string()) + " " + shell_quote(value);
    execCmd(command.c_str());
    // The count comes first, so a value that was split or lost shows up: "two words" must be
    // recorded as 1, not 2. NUL ends each entry because a value may itself contain a line break.
    // The zeros are added as single characters, since a string literal would end at them.
    EXPECT_EQ(read(recorder.string() + ".argv"), std::string("1") + '\0' + value + '\0')
        << "value: " << value;
  }
  // An executed touch with a relative name would create its file in the working directory, so that
  // is checked as well as the test folder.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(TempDirTest, NoticeAndInfoRecordsCarryNoMarks) {
  // Files only, without the information suffix: a record with marks is wrapped
  // in a <log> element, one without marks is the bare message.
  NrvLog_Default(("-s 5 -i 0 -d 0 -x " + (dir_ / "logs").string()).c_str());
  KLOG_NOTICE("notice %d", 4);
  KLOG_INFO_UNMARKED("info %d", 5);
  KLOG_ERROR("error %d", 2);
  NrvLog_Uninit();
  // Sets the log up again with another folder, because this test's folder is removed when it ends.
  NrvLog_Default("-s 5 -i 1 -d 5 -x ./logs");
  std::string text;
  for (const auto& file : fs::directory_iterator(dir_ / "logs")) text += read(file.path());
  // The records are expected directly after one another, which also shows that the first two add
  // no wrapper or line break of their own.
  EXPECT_NE(text.find("notice 4info 5<log><cyan><script type=\"text/plain\">error 2</script></cyan></log>"),
            std::string::npos)
      << text;
}

TEST_F(TempDirTest, ReadJsonFileReportsEachOutcome) {
  nlohmann::json value = "unchanged";
  // The open failure is reported through the log, which is expected on standard output; the parse
  // failure below is looked for on standard error.
  testing::internal::CaptureStdout();
  EXPECT_EQ(readJsonFile((dir_ / "missing.json").string(), value), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[Plugin] Failed to open " + (dir_ / "missing.json").string()), std::string::npos)
      << log;
  EXPECT_EQ(value, "unchanged");
  testing::internal::CaptureStderr();
  EXPECT_EQ(readJsonFile(write("open.json", "{").string(), value), -2);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("JSON parse failed: ", 0), 0u);
  EXPECT_EQ(value, "unchanged");
  // Apart from its comment this text is valid JSON, so the -2 shows that comments are refused.
  EXPECT_EQ(readJsonFile(write("comment.json", "{/* no */\"a\":1}").string(), value), -2);
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(readJsonFile(write("good.json", "{\"a\":[1,2]}\n").string(), value), 0);
  EXPECT_EQ(value, nlohmann::json::parse(R"({"a":[1,2]})"));
}

TEST(Strings, Totitle) {
  EXPECT_EQ(totitle("hELLO wORLD"), "Hello world");
  EXPECT_EQ(totitle("x"), "X");
  EXPECT_EQ(totitle(""), "");
  EXPECT_EQ(totitle("1ABC"), "1abc");
}

TEST(Strings, SeperateString) {
  using Pieces = std::vector<std::string>;
  struct Case {
    const char* text;
    Pieces want;
  } cases[] = {
      {"x?y?z", {"x", "y", "z"}},
      {"a??b", {"a", "", "b"}},
      {"?a", {"", "a"}},
      {"a?", {"a"}},
      {"", {}},
      {"whole", {"whole"}},
      {"state?item=uart", {"state", "item=uart"}},
  };
  // An empty piece is kept at the start and in the middle, but not at the end: "?a" gives two
  // pieces and "a?" one.
  for (const auto& c : cases) EXPECT_EQ(SeperateString(c.text, "?"), c.want) << c.text;
}

TEST_F(TempDirTest, IsPathExist) {
  write("file", "");
  EXPECT_TRUE(isPathExist((dir_ / "file").string()));
  EXPECT_TRUE(isPathExist(dir_.string()));
  EXPECT_FALSE(isPathExist((dir_ / "nothing").string()));
  fs::path locked = dir_ / "locked";
  write("locked", "");
  // Looking up a file's status needs search permission on its folder, not permission on the file
  // itself.
  fs::permissions(locked, fs::perms::none);
  EXPECT_TRUE(isPathExist(locked.string()));  // existence, not permission
}

TEST_F(TempDirTest, IsProcessRunningFindsARunningScriptByName) {
  // The process id in the name makes a match with an unrelated process unlikely, so the 0 expected
  // before the start is meaningful.
  std::string name = "kestrum-probe-" + std::to_string(::getpid()) + ".sh";
  fs::path script = write(name, "#!/bin/sh\nwhile :; do sleep 1; done\n");
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_EQ(isProcessRunning(name.c_str()), 0);

  pid_t child = 0;
  std::string path = script.string();
  char* argv[] = {path.data(), nullptr};
  // Started directly, not through a shell command, so that child is the id of the script's own
  // process and can be compared with what pidof finds.
  ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
  int found = 0;
  for (int i = 0; i < 200 && found == 0; ++i) {  // wait for the shell to start, up to 20 s
    found = isProcessRunning(name.c_str());
    if (found == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The script loops forever, so it is killed and reaped before the result is checked.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(found, child);

  // A name is data for pidof, never shell text.
  std::string hostile = "x; touch " + (dir_ / "pwned").string();
  // Were the name read as shell text, the part after the semicolon would create the file.
  EXPECT_EQ(isProcessRunning(hostile.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

// The commands get the added folder; the process environment, which other
// threads read meanwhile, is never written.
TEST(AddEnv, AppendsToTheCommandsPathOrReportsItMissing) {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  unsetenv("PATH");
  testing::internal::CaptureStdout();
  add_env("/opt/kestrum/none");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::getenv("PATH"), nullptr);
  EXPECT_EQ(out, "Failed to retrieve PATH from environment.\n");

  setenv("PATH", "/usr/bin:/bin", 1);
  testing::internal::CaptureStdout();
  add_env("/opt/kestrum/scripts");
  out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
  EXPECT_EQ(out, "PATH: /usr/bin:/bin:/opt/kestrum/scripts\n");
  EXPECT_EQ(captureCommand("echo \"$PATH\""), "/usr/bin:/bin:/opt/kestrum/scripts");
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
