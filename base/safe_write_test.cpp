#include "safe_write.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Folder {
  fs::path dir = fs::temp_directory_path() /
                 ("kestrum-safe-write-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
};
}  // namespace

// Whatever someone planted in the folder first, under the target's name or
// under the names writers used to take for their temporaries, the victim a
// link points at keeps its content and the target becomes a plain file.
TEST(ReplaceFile, PlantedLinksAreNeverFollowed) {
  for (const std::string planted : {"settings.json", "settings.json.new", "settings.json.tmp"}) {
    Folder folder;
    const fs::path victim = folder.dir / "victim", target = folder.dir / "settings.json";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, folder.dir / planted);

    ASSERT_EQ(kestrum::replace_file(target.string(), "new text", 0640), "") << planted;
    EXPECT_EQ(read(victim), "precious") << planted;
    EXPECT_FALSE(fs::is_symlink(target)) << planted;
    EXPECT_EQ(read(target), "new text") << planted;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode is the one asked for, whatever the umask";
    // Only the target, the victim and what was planted beside it: no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir), fs::directory_iterator()),
              planted == "settings.json" ? 2 : 3);
  }
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  Folder folder;
  const fs::path target = folder.dir / "sub" / "file";
  const std::string error = kestrum::replace_file(target.string(), "x", 0644);
  EXPECT_NE(error.find(target.string()), std::string::npos) << error;

  // A folder the target cannot be renamed over: the old content stays.
  const fs::path busy = folder.dir / "busy";
  fs::create_directories(busy / "inside");
  EXPECT_NE(kestrum::replace_file(busy.string(), "x", 0644), "");
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir), fs::directory_iterator()), 1);
}
