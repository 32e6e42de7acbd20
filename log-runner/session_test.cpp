/*
 * Checks run handling against a real temporary log root. The first test takes the cleanup lock
 * itself, in place of another process, and lets a helper thread watch the folders while the main
 * thread finishes a run. The second writes literal texts as the active-run file and checks which
 * of them the reader accepts.
 */
#include "file_lock.h"
#include "session.h"
#include "session_state.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace kestrum::log::session {
namespace {

namespace fs = std::filesystem;

using SessionRoot = TempLogRoot;

TEST_F(SessionRoot, FinishingWaitsForAnotherProcessCleaning) {
  std::string run_id;
  std::string run_dir;
  ASSERT_TRUE(create_run_directory(root_, "tool", ::getpid(), run_id, run_dir));
  std::ofstream(run_dir + "/current.log") << "kept\n";

  const std::string history = tool_history_path(root_, "tool");
  // Held by pointer so that the helper thread can destroy the lock while the main thread is still
  // inside finish_active_session.
  auto cleaner = std::make_unique<maintenance::FileLock>(root_ + "/.cleanup.lock",
                                                         maintenance::FileLock::Wait::non_blocking);
  ASSERT_TRUE(cleaner->locked());
  // The other process may be deleting history: while it holds the lock, the
  // run stays in place and nothing is written to the history.
  bool archived_while_locked = false;
  std::thread release([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!archived_while_locked && std::chrono::steady_clock::now() < end) {
      std::error_code ec;
      // Either sign is enough: the run folder is gone or the history has an entry. The error_code
      // forms matter because an exception leaving this thread would end the whole test program.
      archived_while_locked = !fs::exists(run_dir, ec) ||
                              fs::directory_iterator(history, ec) != fs::directory_iterator();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cleaner.reset();
  });
  const SessionResult result = finish_active_session(root_, "tool", run_id, "run");
  // The join comes before the flag is read, so the plain bool needs no atomic.
  release.join();
  EXPECT_FALSE(archived_while_locked) << "the run was archived while the cleanup lock was held";
  EXPECT_EQ(result.status, 0) << result.message;
  EXPECT_TRUE(fs::exists(result.message)) << result.message;
  EXPECT_FALSE(fs::exists(run_dir));
}

TEST_F(SessionRoot, DamagedActiveRunFilesCountAsAbsent) {
  const std::string tool_root = tool_root_path(root_, "tool");
  fs::create_directories(tool_root);
  // 2147483648 is one more than a signed 32-bit pid can hold, so that text must be refused rather
  // than wrapped to a negative pid.
  const std::pair<const char*, bool> cases[] = {
      {"{\n  \"run_id\": \"R000004\",\n  \"pid\": 12,\n  \"started_at\": \"x\"\n}\n", true},
      {"{\"run_id\":\"R000004\",\"pid\":\n\t 12}", true},
      {"{\"run_id\": \"R/../../etc\", \"pid\": 12}", false},  // would name a path outside
      {"{\"run_id\": \"R000004\", \"pid\": 2147483648}", false},
      {"{\"run_id\": \"R000004\"}", false},
      {"", false},
  };
  for (const auto& [text, readable] : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back.
    std::ofstream(tool_root + "/.active_run") << text;
    ActiveRun active;
    EXPECT_EQ(read_active_run_state(root_, "tool", active), readable) << text;
    if (readable) {
      EXPECT_EQ(active.run_id, "R000004");
      EXPECT_EQ(active.pid, 12);
    }
  }
}

}  // namespace
}  // namespace kestrum::log::session
