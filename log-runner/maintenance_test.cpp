/*
 * Checks settings parsing, history naming and trimming, file locks, sequence numbers and name
 * rules. Tests that touch the disk use the LogRoot fixture and build their files below root_; pure
 * text rules run over tables of cases. Conditions that are hard to arrange are simulated: large
 * pieces by sparse files, low free space by an injected FreeSpaceProbe, and an unreadable folder
 * by a lowered descriptor limit.
 */
#include "file_lock.h"
#include "fs_util.h"
#include "history.h"
#include "session_state.h"
#include "settings.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace kestrum::log::maintenance {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1048576;

class LogRoot : public TempLogRoot {
 protected:
  // A (sparse) file of `size` bytes at root-relative `relative`.
  std::string make_file(const std::string& relative, std::uint64_t size) {
    const fs::path path = root_ + "/" + relative;
    fs::create_directories(path.parent_path());
    // resize_file needs an existing file. The temporary stream closes at the end of this
    // statement, so the byte is written before the resize; opening it also truncates a file left
    // by an earlier call.
    std::ofstream(path).put('x');
    fs::resize_file(path, size);
    return path.string();
  }
};

TEST(SettingsText, ReadsOnlyPositiveWholeMegabytes) {
  struct Case {
    const char* text;
    LogSettings expected;
  };
  // Values far below one MiB, so a limit that was kept cannot be mistaken for one that was read.
  // The overflow case is 2^44 megabytes, which times 2^20 is 2^64, one more than 64 bits hold.
  const LogSettings start {1, 2, 3};
  const Case cases[] = {
      {R"({"file_max_mb": 5})", {5 * kMiB, 2, 3}},
      {R"({"file_max_mb":1,"total_max_mb":	2,"keep_free_mb"
           :
           3})", {kMiB, 2 * kMiB, 3 * kMiB}},
      {R"({"total_max_mb": 0})", start},                  // 0 keeps the value in force
      {R"({"file_max_mb": "5"})", start},                 // quoted numbers are not read
      {R"({"file_max_mb": -5})", start},
      {R"({"file_max_mb": 17592186044416})", start},      // bytes overflow 64 bits
      {R"({"file_max_mb": 99999999999999999999999})", start},
      {"not json at all \"keep_free_mb\": 7 trailing", {1, 2, 7 * kMiB}},
      {"", start},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, because apply_settings_text changes only the limits it can read
    // and would otherwise carry values over.
    LogSettings settings = start;
    apply_settings_text(c.text, settings);
    EXPECT_EQ(settings.file_max_bytes, c.expected.file_max_bytes) << c.text;
    EXPECT_EQ(settings.total_max_bytes, c.expected.total_max_bytes) << c.text;
    EXPECT_EQ(settings.keep_free_bytes, c.expected.keep_free_bytes) << c.text;
  }
}

TEST_F(LogRoot, SettingsCacheLoadsOncePerInterval) {
  const std::string file = root_ + "/settings.json";
  std::ofstream(file) << R"({"file_max_mb": 5})";
  // An hour's interval cannot run out during the test, so the second get() must answer from the
  // cache.
  LogSettingsCache cache(file, 3600, {1000, 0, 0});
  EXPECT_EQ(cache.get().file_max_bytes, 5 * kMiB);
  // Not due yet: the edit waits for the next interval.
  std::ofstream(file) << R"({"file_max_mb": 9})";
  EXPECT_EQ(cache.get().file_max_bytes, 5 * kMiB);

  // Without a file the limits given to the constructor stay in force.
  LogSettingsCache missing(root_ + "/absent.json", 1, {1000, 0, 0});
  EXPECT_EQ(missing.get().file_max_bytes, 1000u);
}

TEST(HistoryNames, SequenceFromName) {
  struct Case {
    const char* name;
    bool piece;
    std::uint64_t sequence;
  };
  // The refused names each break one rule: a temporary file's ending, no leading digits, nothing
  // before the dash, no dash at all, and endings other than ".log" or ".tar" with an optional
  // ".zst" or ".gz".
  const Case cases[] = {
      {"000012-R000003-2026-01-01T00-00-00.log.zst", true, 12},
      {"000007-step.log.gz", true, 7},
      {"7-x.log", true, 7},
      {"1234567-cpu.tar.zst", true, 1234567},
      {"000001-cpu-interrupted.tar", true, 1},
      {"000001-cpu.tar.zst.tmp.4242", false, 0},
      {"notes-000001.log", false, 0},
      {"-1.log", false, 0},
      {"12.log", false, 0},
      {"12-x.txt", false, 0},
      {"12-x.log.bz2", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t sequence = 0;
    EXPECT_EQ(history_sequence(c.name, sequence), c.piece) << c.name;
    if (c.piece) {
      EXPECT_EQ(sequence, c.sequence) << c.name;
    }
  }
}

// Mixed padding shows that numbers are compared, not text: as strings, "000010" would come before
// "7" and "9". README lies in a history folder but has no piece's name, and "t/other" holds a
// proper name in the wrong folder.
TEST_F(LogRoot, HistoryOrderIsNumericThenByPath) {
  make_file("t/current/R000001/history/000007-R000001-a.log", 1);
  make_file("t/history/7-t.tar", 1);
  make_file("t/history/000010-t.tar.zst", 1);
  make_file("t/history/9-t.tar.gz", 1);
  make_file("t/history/README", 1);
  make_file("t/other/000001-t.tar", 1);  // not in a history folder
  const auto pieces = collect_history_logs(root_);
  std::vector<std::string> names;
  for (const auto& p : pieces) names.push_back(fs::path(p.path).filename().string());
  // 000007 and 7 are the same number; the path decides ("t/current" < "t/history").
  EXPECT_EQ(names, (std::vector<std::string> {"000007-R000001-a.log", "7-t.tar", "9-t.tar.gz",
                                               "000010-t.tar.zst"}));
}

// Lets this process open only `spare` more descriptors while it lives, so a
// folder deeper than that cannot be opened (EMFILE): an unreadable entry.
class DescriptorLimit {
 public:
  // Walks up from descriptor 0 until `spare` unused numbers are found. With 0, 1 and 2 open and
  // spare 5, the free ones are 3 to 7 and the limit becomes 8.
  explicit DescriptorLimit(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // Copied so that the hard limit stays as it was; only the soft limit drops, which the
    // destructor may raise again without privileges.
    rlimit limit = saved_;
    limit.rlim_cur = 0;
    // New descriptors take the lowest free numbers: allow `spare` of them.
    for (int free = 0; free < spare; ++limit.rlim_cur)
      if (::fcntl(static_cast<int>(limit.rlim_cur), F_GETFD) < 0) ++free;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_ {};
};

TEST_F(LogRoot, AnUnreadableFolderHidesNoOtherPiece) {
  // Two tools with a folder too deep to open: whichever the scan meets first,
  // the other tool's piece comes after it.
  fs::create_directories(root_ + "/a/current/1/2/3/4/5/6/7/8");
  // The recursive scan keeps each parent folder open. With five descriptors it holds the root,
  // "b", "current", "1" and "2", and opening "3" fails; the history folders, three levels deep,
  // stay within reach.
  fs::create_directories(root_ + "/b/current/1/2/3/4/5/6/7/8");
  make_file("a/history/000001-a.tar", 1);
  make_file("b/history/000002-b.tar", 1);
  make_file("c/history/000003-c.tar", 1);
  std::vector<std::string> names;
  {
    // The block ends the limit before the checks, so gtest has its descriptors back when it
    // reports.
    DescriptorLimit limit(5);
    for (const auto& p : collect_history_logs(root_)) names.push_back(fs::path(p.path).filename());
  }
  EXPECT_EQ(names, (std::vector<std::string> {"000001-a.tar", "000002-b.tar", "000003-c.tar"}));
}

// The three pieces add up to 12 MiB against a limit of 10; deleting number 1 leaves 8 and trimming
// stops. Had the 40 MiB of notes.txt been counted, no piece would have survived. The files are
// created out of order so that age must come from the number.
TEST_F(LogRoot, TrimsOldestUntilUnderHistoryLimit) {
  const std::string p3 = make_file("t/history/000003-t.tar", 4 * kMiB);
  const std::string p1 = make_file("t/history/000001-t.tar", 4 * kMiB);
  const std::string p2 = make_file("t/history/000002-t.tar", 4 * kMiB);
  const std::string other = make_file("t/history/notes.txt", 40 * kMiB);
  EXPECT_EQ(cleanup_history_logs(root_, 10 * kMiB, 0), Trim::done);
  EXPECT_FALSE(fs::exists(p1));
  EXPECT_TRUE(fs::exists(p2));
  EXPECT_TRUE(fs::exists(p3));
  EXPECT_TRUE(fs::exists(other));  // never history, never deleted
}

// Free space starts at 1 MiB and grows to 2 and then 3 as pieces 1 and 2 go, though they belong to
// different tools. The third probe finds exactly the 3 MiB asked for, which is enough.
TEST_F(LogRoot, TrimsWhileFreeSpaceIsLow) {
  const std::string p1 = make_file("a/history/000001-a.tar", kMiB);
  const std::string p2 = make_file("b/current/R000002/history/000002-R000002-x.log.zst", kMiB);
  const std::string p3 = make_file("a/history/000003-a.tar", kMiB);
  // The file system pretends to gain what the deleted pieces held.
  std::uint64_t probes = 0;
  const FreeSpaceProbe fake = [&](const std::string& path) {
    EXPECT_EQ(path, root_);
    ++probes;
    return 3 * kMiB - (fs::exists(p1) ? kMiB : 0) - (fs::exists(p2) ? kMiB : 0);
  };
  EXPECT_EQ(cleanup_history_logs(root_, 0, 3 * kMiB, {}, fake), Trim::done);
  EXPECT_FALSE(fs::exists(p1));
  EXPECT_FALSE(fs::exists(p2));
  EXPECT_TRUE(fs::exists(p3));
  EXPECT_EQ(probes, 3u);  // asked again before each deletion, stopped once enough was free
}

// In the first case 4 MiB shrink to 3 and then 2, the kept piece alone, still above the limit of
// 1. In the second the probe stays at 1 MiB whatever is deleted. Both times the newer piece goes
// too: only the named one is spared, not what follows it.
TEST_F(LogRoot, NeverTrimsThePieceItWasToldToKeep) {
  struct Case {
    const char* why;
    std::uint64_t total_max_bytes;
    std::uint64_t keep_free_bytes;
  };
  const Case cases[] = {
      {"the run's archive alone is over the history limit", kMiB, 0},
      {"the file system never has the free space asked for", 0, 100 * kMiB},
  };
  const FreeSpaceProbe never_enough = [](const std::string&) { return kMiB; };
  for (const Case& c : cases) {
    // Created anew in each round, since the round before deleted its neighbours.
    const std::string older = make_file("t/history/000001-t.tar", kMiB);
    const std::string own = make_file("t/history/000002-t.tar.zst", 2 * kMiB);
    const std::string newer = make_file("u/history/000003-u.tar", kMiB);
    EXPECT_EQ(cleanup_history_logs(root_, c.total_max_bytes, c.keep_free_bytes, own, never_enough),
              Trim::over_limits)
        << c.why;
    EXPECT_TRUE(fs::exists(own)) << c.why;
    EXPECT_FALSE(fs::exists(older)) << c.why;
    EXPECT_FALSE(fs::exists(newer)) << c.why;
  }
  // Deleting older pieces is enough: the piece stays and the limits hold.
  const std::string older = make_file("t/history/000001-t.tar", kMiB);
  const std::string own = make_file("t/history/000002-t.tar.zst", kMiB);
  // Now 2 MiB stand against a limit of 1.5, so deleting the older piece is enough and the result
  // is done.
  EXPECT_EQ(cleanup_history_logs(root_, 3 * kMiB / 2, 0, own), Trim::done);
  EXPECT_TRUE(fs::exists(own));
  EXPECT_FALSE(fs::exists(older));
}

TEST_F(LogRoot, TrimmingStandsAsideForExportAndOtherCleaners) {
  const std::string piece = make_file("t/history/000001-t.tar", 2 * kMiB);
  // The export marker is a folder here; while it exists, trimming answers skipped before it takes
  // the cleanup lock.
  fs::create_directory(root_ + "/.export.lock");
  EXPECT_EQ(cleanup_history_logs(root_, kMiB, 0), Trim::skipped);
  EXPECT_TRUE(fs::exists(piece));
  fs::remove(root_ + "/.export.lock");
  {
    // Held by this same process, which works because the locks belong to the open file
    // description, not to the process.
    FileLock other(root_ + "/.cleanup.lock", FileLock::Wait::non_blocking);
    ASSERT_TRUE(other.locked());
    cleanup_history_logs(root_, kMiB, 0);
    EXPECT_TRUE(fs::exists(piece));
  }
  // With marker and lock both gone, the same call deletes the piece, which shows that they alone
  // held it back.
  cleanup_history_logs(root_, kMiB, 0);
  EXPECT_FALSE(fs::exists(piece));
}

TEST_F(LogRoot, FileLockExcludesUntilReleased) {
  const std::string path = root_ + "/.cleanup.lock";
  // Kept behind a pointer so that reset() releases the lock at a chosen moment.
  auto first = std::make_unique<FileLock>(path, FileLock::Wait::non_blocking);
  ASSERT_TRUE(first->locked());
  EXPECT_FALSE(FileLock(path, FileLock::Wait::non_blocking).locked());
  first.reset();
  EXPECT_TRUE(FileLock(path, FileLock::Wait::non_blocking).locked());
  // The lock file cannot be created without its folder, so even a blocking request returns at
  // once, unlocked.
  EXPECT_FALSE(FileLock(root_ + "/missing/dir/x.lock", FileLock::Wait::blocking).locked());
}

TEST_F(LogRoot, GlobalSequenceStartsAtOneAndSurvivesDamage) {
  EXPECT_EQ(next_global_sequence(root_), 1u);
  std::string text;
  ASSERT_TRUE(read_file(root_ + "/.sequence", text));
  // The file holds the next number to hand out, not the last one used.
  EXPECT_EQ(text, "2\n");
  EXPECT_EQ(next_global_sequence(root_), 2u);

  // Six digits are a minimum width, not a limit: the id after R999999 simply grows by a digit.
  std::ofstream(root_ + "/.sequence") << "999999\n";
  EXPECT_EQ(session::make_run_id(next_global_sequence(root_)), "R999999");
  EXPECT_EQ(session::make_run_id(next_global_sequence(root_)), "R1000000");

  std::ofstream(root_ + "/.sequence") << "garbage";
  // An unreadable counter restarts at 1, whereas a missing root yields 0, because its lock file
  // cannot be opened.
  EXPECT_EQ(next_global_sequence(root_), 1u);
  EXPECT_EQ(next_global_sequence(root_ + "/no/such/root"), 0u);
}

// The number may have any length, as "R0" shows, but it must be there and be digits only, after a
// capital R.
TEST(RunIds, RecognisedForms) {
  for (const char* id : {"R000001", "R1234567", "R0"}) EXPECT_TRUE(session::is_run_id(id)) << id;
  for (const char* id : {"R", "r000001", "R12a", "R-1", "R/../x", "", "000001"})
    EXPECT_FALSE(session::is_run_id(id)) << id;
}

TEST(SafeNames, OnlyPlainNames) {
  // "..." passes because only "." and ".." have a special meaning as path components.
  for (const char* name : {"cpu_stress", "a.b-c", "X9", "..."}) EXPECT_TRUE(is_safe_name(name)) << name;
  // The umlaut is refused because its bytes lie outside the ASCII ranges that is_safe_name
  // compares against.
  for (const char* name : {"", ".", "..", "a/b", "a b", "ä", "a\nb", "a;b"})
    EXPECT_FALSE(is_safe_name(name)) << name;
}

}  // namespace
}  // namespace kestrum::log::maintenance
