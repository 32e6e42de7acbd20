#include "journal.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "undo.h"

namespace fs = std::filesystem;
using namespace kestrum::journal;

namespace {

NewEntry entry(const std::string& plugin, const std::string& action, nlohmann::json body) {
  NewEntry e;
  e.uid = 1000;
  e.client = "console";
  e.plugin = plugin;
  e.action = action;
  e.body = std::move(body);
  return e;
}

NewEntry undo_of(std::int64_t id) {
  NewEntry e = entry("journal", "undo", nlohmann::json::object());
  e.undoes = id;
  return e;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/journal-test.XXXXXX";
    root_ = ::mkdtemp(tmpl);
    journal_ = std::make_unique<Journal>(root_ + "/state");
  }
  void TearDown() override {
    journal_.reset();
    fs::remove_all(root_);
  }
  std::string file(const std::string& name) { return root_ + "/" + name; }
  static void write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::int64_t change(const std::string& action = "set") {
    return journal_->begin(entry("osrefinement", action, {{"state", 1}}));
  }
  std::int64_t scalar(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(journal_->db(), sql, -1, &s, nullptr);
    std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }
  std::string root_;
  std::unique_ptr<Journal> journal_;
};

TEST_F(JournalTest, FileIsPrivateAndInWalMode) {
  EXPECT_EQ(mode_of(db_path(root_ + "/state")), 0600u);
  EXPECT_EQ(mode_of(root_ + "/state"), 0700u);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(journal_->db(), "PRAGMA journal_mode", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  sqlite3_finalize(s);
}

TEST_F(JournalTest, EntryRecordsWhoWhatAndOutcome) {
  NewEntry e0 = entry("lockdown", "autologon",
                      {{"user", "op"}, {"password", "hunter2"}, {"nested", {{"token", "t"}}}});
  e0.client = "kestrumctl";
  auto id = journal_->begin(e0);
  EXPECT_EQ(journal_->entry(id)->outcome, kRunning);
  journal_->finish(id, 200, 42);
  Entry e = *journal_->entry(id);
  EXPECT_EQ(e.client, "kestrumctl");
  EXPECT_EQ(e.uid, 1000u);
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.duration_ms, 42);
  EXPECT_EQ(e.outcome, kDone);
  EXPECT_EQ(e.body["user"], "op");
  EXPECT_EQ(e.body["password"], "***");
  EXPECT_EQ(e.body["nested"]["token"], "***");
  // The secret is nowhere in the file either.
  journal_.reset();
  EXPECT_EQ(read(db_path(root_ + "/state")).find("hunter2"), std::string::npos);
}

TEST_F(JournalTest, OutcomesOfFailureLongChangesAndRestarts) {
  auto failed = change(), long_one = change(), running = change(), killed = change();
  journal_->finish(failed, 500, 1);
  journal_->finish(long_one, 202, 1);
  EXPECT_EQ(journal_->entry(long_one)->outcome, kAccepted);
  EXPECT_EQ(journal_->accepted_entry("osrefinement", "set"), long_one);
  // A script that began a change and is gone without saying it ended was
  // killed; one still running (in the background) was not.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  journal_->script_started(killed, gone, "hibernate_ON.sh");
  journal_->finish(killed, 500, 1);
  EXPECT_EQ(journal_->entry(killed)->outcome, kInterrupted);
  auto background = change();
  journal_->script_started(background, ::getpid(), "shelllauncher_breakoutkey.sh");
  journal_->finish(background, 200, 1);
  EXPECT_EQ(journal_->entry(background)->outcome, kDone);
  // The agent died: what was running or waiting is interrupted.
  EXPECT_EQ(journal_->mark_interrupted(), 2);
  EXPECT_EQ(journal_->entry(failed)->outcome, kFailed);
  EXPECT_EQ(journal_->entry(long_one)->outcome, kInterrupted);
  EXPECT_EQ(journal_->entry(running)->outcome, kInterrupted);
}

// Each case: what the file was, what the change did; undo must give back the
// same bytes, mode and existence.
TEST_F(JournalTest, UndoRestoresEveryKindOfChange) {
  struct Case {
    const char* name;
    bool existed;
    mode_t mode;
    std::string before;
    bool remove;  // the change removes the file instead of writing it
  } cases[] = {
      {"replaced", true, 0644, "GRUB_TIMEOUT=5\n", false},
      {"created", false, 0, "", false},
      {"removed", true, 0640, "secret=1\n", true},
      {"binary", true, 0600, std::string("\0\x01\xff", 3).c_str(), false},
      {"empty", true, 0444, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    if (c.existed) write(path, c.before, c.mode);
    const std::string before_state = Journal::state_of(path);
    auto id = change();
    journal_->keep_file(id, path);
    journal_->keep_file(id, path);  // a second keep in the same entry changes nothing
    if (c.remove)
      fs::remove(path);
    else
      write(path, "new content\n", 0644);
    journal_->finish(id, 200, 1);

    auto undo_id = journal_->begin(undo_of(id));
    UndoResult r = undo(*journal_, id, undo_id, false);
    journal_->finish(undo_id, 200, 1);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(Journal::state_of(path), before_state);
    EXPECT_EQ(fs::exists(path), c.existed);
    if (c.existed) {
      EXPECT_EQ(mode_of(path), c.mode);
    }
    EXPECT_EQ(journal_->entry(id)->undone_by, undo_id);
    // The undo is itself an entry that can be taken back.
    undo(*journal_, undo_id, journal_->begin(undo_of(undo_id)), false);
    if (c.remove) {
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(read(path), "new content\n");
    }
  }
}

TEST_F(JournalTest, UndoWritesThroughASymbolicLink) {
  const std::string target = file("target"), link = file("link");
  write(target, "old\n");
  fs::create_symlink(target, link);
  auto id = change();
  journal_->keep_file(id, link);
  write(target, "new\n");
  journal_->finish(id, 200, 1);
  undo(*journal_, id, journal_->begin(undo_of(id)), false);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "old\n");
}

TEST_F(JournalTest, UndoRefusesWhenAFileChangedSinceUnlessForced) {
  const std::string a = file("a"), b = file("b");
  write(a, "a0\n");
  write(b, "b0\n");
  auto id = change();
  journal_->keep_file(id, a);
  journal_->keep_file(id, b);
  write(a, "a1\n");
  write(b, "b1\n");
  journal_->finish(id, 200, 1);
  write(b, "edited by hand\n");

  try {
    undo(*journal_, id, change("undo"), false);
    FAIL() << "undo went ahead";
  } catch (const Refused& r) {
    EXPECT_EQ(r.changed, std::vector<std::string>{b});
    EXPECT_NE(std::string(r.what()).find(b), std::string::npos);
  }
  EXPECT_EQ(read(a), "a1\n");  // nothing was touched

  // A mode change counts as a change too.
  write(b, "b1\n", 0600);
  EXPECT_THROW(undo(*journal_, id, change("undo"), false), Refused);

  undo(*journal_, id, change("undo"), true);
  EXPECT_EQ(read(a), "a0\n");
  EXPECT_EQ(read(b), "b0\n");
  EXPECT_EQ(mode_of(b), 0644u);
}

TEST_F(JournalTest, UndoRefusesWhatCannotBeTakenBack) {
  EXPECT_THROW(undo(*journal_, 999, 1, false), Refused);
  auto nothing = change();
  journal_->finish(nothing, 200, 1);
  EXPECT_THROW(undo(*journal_, nothing, change("undo"), false), Refused);
  auto running = change();
  journal_->keep_file(running, file("x"));
  EXPECT_THROW(undo(*journal_, running, change("undo"), true), Refused);
}

TEST_F(JournalTest, ContentIsKeptOncePerDistinctContent) {
  const std::string a = file("a"), b = file("b");
  write(a, "same\n");
  write(b, "same\n");
  auto id = change();
  journal_->keep_file(id, a);
  journal_->keep_file(id, b);
  journal_->finish(id, 200, 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM blobs"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM images"), 2);
}

TEST_F(JournalTest, SecretFilesAreMarked) {
  const std::string open = file("open"), closed = file("closed");
  write(open, "x\n", 0644);
  write(closed, "password=1\n", 0600);
  auto id = change();
  journal_->keep_file(id, open);
  journal_->keep_file(id, closed);
  journal_->keep_key(id, "gsettings", "org.example password", std::string("'p'"));
  auto images = journal_->images(id);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_FALSE(images[0].secret);
  EXPECT_TRUE(images[1].secret);
  EXPECT_TRUE(images[2].secret);
}

TEST_F(JournalTest, PruneKeepsTheLastEntryOfAStillChangedFile) {
  const std::string held = file("held"), back = file("back");
  write(held, "h0\n");
  write(back, "b0\n");
  // Entry 1 changed `held`, which still holds what it left: kept.
  auto first = change();
  journal_->keep_file(first, held);
  write(held, "h1\n");
  journal_->finish(first, 200, 1);
  // Entry 2 changed `back`, which was edited again since: may go.
  auto second = change();
  journal_->keep_file(second, back);
  write(back, "b1\n");
  journal_->finish(second, 200, 1);
  write(back, "b2\n");
  std::vector<std::int64_t> plain;
  for (int i = 0; i < 3; ++i) {
    plain.push_back(change());
    journal_->finish(plain.back(), 200, 1);
  }

  EXPECT_EQ(journal_->prune({.max_entries = 2, .max_days = 365}, ::time(nullptr)), 2);
  EXPECT_TRUE(journal_->entry(first));
  EXPECT_FALSE(journal_->entry(second));
  EXPECT_FALSE(journal_->entry(plain[0]));
  EXPECT_TRUE(journal_->entry(plain[2]));
  // b0 and b1 belonged to the removed entry only.
  EXPECT_EQ(scalar("SELECT count(*) FROM blobs"), 2);

  // Age: everything is older than a day from ten days on, but `held` stays.
  journal_->prune({.max_entries = 5000, .max_days = 1}, ::time(nullptr) + 10 * 86400);
  EXPECT_TRUE(journal_->entry(first));
  EXPECT_FALSE(journal_->entry(plain[2]));
}

TEST_F(JournalTest, LimitsComeFromTheConfiguration) {
  write(file("app.yaml"), "network:\n  http_port: 1\njournal:\n  max_entries: 10\n");
  Limits l = read_limits(file("app.yaml"));
  EXPECT_EQ(l.max_entries, 10);
  EXPECT_EQ(l.max_days, 365);
  EXPECT_EQ(read_limits(file("missing.yaml")).max_entries, 5000);
}

TEST(Followups, FollowTheTouchedFiles) {
  struct Case {
    const char* path;
    const char* first;
    bool restart;
  } cases[] = {
      {"/etc/default/grub", "update-grub", true},
      {"/etc/initramfs-tools/conf.d/resume", "update-initramfs -u", true},
      {"/etc/dconf/db/local.d/90-kestrum", "dconf update", false},
      {"/etc/usbguard/rules.conf", "systemctl restart usbguard", false},
      {"/etc/fstab", "systemctl daemon-reload", true},
      {"/etc/apt/apt.conf.d/20auto-upgrades", "", false},
  };
  for (const auto& c : cases) {
    bool restart = false;
    auto commands = followups_for(c.path, restart);
    std::string first;
    if (!commands.empty())
      for (const auto& w : commands[0]) first += (first.empty() ? "" : " ") + w;
    EXPECT_EQ(first, c.first) << c.path;
    EXPECT_EQ(restart, c.restart) << c.path;
  }
}

}  // namespace
