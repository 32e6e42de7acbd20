/*
 * Checks the platform readers against a temporary folder that stands in for the root file system.
 * The fixture points KESTRUM_SYSROOT at it, and tests write the system files they need below it.
 * Environment variables belong to the whole process, so each test has to leave them unset for the
 * next. The processor count needs no files and is tested without the fixture.
 */
#include "platform.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace kestrum::platform;

namespace {

// A throw-away sysroot; the environment it sets is undone after each test.
class SysrootTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kestrum-platform-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
    setenv("KESTRUM_SYSROOT", root_.c_str(), 1);
    // A value inherited from the calling shell would otherwise decide what machine() returns.
    unsetenv("KESTRUM_SIM_MACHINE");
  }
  void TearDown() override {
    unsetenv("KESTRUM_SYSROOT");
    unsetenv("KESTRUM_SIM_MACHINE");
    fs::remove_all(root_);
  }
  void write(const std::string& path, const std::string& text) {
    // The leading slash has to go: joining an absolute path with "/" would discard root_ and write
    // to the real system path.
    fs::path file = root_ / path.substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST_F(SysrootTest, SystemPathJoinsUnderTheSysroot) {
  EXPECT_EQ(system_path("/etc/os-release"), root_.string() + "/etc/os-release");
  // Two trailing slashes show that all of them are stripped, not just one.
  setenv("KESTRUM_SYSROOT", (root_.string() + "//").c_str(), 1);
  EXPECT_EQ(system_path("/var/nrvRt"), root_.string() + "/var/nrvRt");
  unsetenv("KESTRUM_SYSROOT");
  EXPECT_EQ(system_path("/tmp/num_rt_pkgs"), "/tmp/num_rt_pkgs");
}

TEST_F(SysrootTest, MachineIsSimulatedOrReal) {
  setenv("KESTRUM_SIM_MACHINE", "aarch64", 1);
  EXPECT_EQ(machine(), "aarch64");
  unsetenv("KESTRUM_SIM_MACHINE");
  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  EXPECT_EQ(machine(), std::string(info.machine));
}

TEST_F(SysrootTest, CompatibleKeepsNulSeparatedEntriesOfTheFirstLine) {
  EXPECT_EQ(device_tree_compatible(), "");
  // The explicit length keeps the NULs, at the first of which a plain C string would end. It
  // counts 17 + 1 + 15 + 1 characters and the literal's own terminator.
  const std::string jetson("nvidia,p3509-0000\0nvidia,tegra194\0", 35);
  write("/proc/device-tree/compatible", jetson + "\nsecond line");
  EXPECT_EQ(device_tree_compatible(), jetson);
}

TEST_F(SysrootTest, OsReleaseRules) {
  // No file has been written yet, and a missing file must differ from one without pairs.
  EXPECT_FALSE(os_release().has_value());

  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"quotes removed", "NAME=\"Ubuntu\"\nVERSION=\"22.04.4 LTS (Jammy Jellyfish)\"\n",
       {{"NAME", "Ubuntu"}, {"VERSION", "22.04.4 LTS (Jammy Jellyfish)"}}},
      {"value keeps later equals signs", "URL=\"a=b\"\n", {{"URL", "a=b"}}},
      {"later key wins", "ID=debian\nID=ubuntu\n", {{"ID", "ubuntu"}}},
      {"lines without equals skipped", "# comment\n\nNAME=NXP i.MX\n", {{"NAME", "NXP i.MX"}}},
      {"quotes in keys removed too", "\"KEY\"=v\n", {{"KEY", "v"}}},
  };
  for (const auto& c : cases) {
    // Opening the file for writing empties it, so no pairs of the previous case remain.
    write("/etc/os-release", c.text);
    auto pairs = os_release();
    ASSERT_TRUE(pairs.has_value()) << c.name;
    EXPECT_EQ(*pairs, c.expected) << c.name;
  }
}

}  // namespace

TEST(ConfiguredProcessors, SimulatedCountOrTheSystemOne) {
  const long real = sysconf(_SC_NPROCESSORS_CONF);
  struct Case {
    const char* value;
    // "0" and "-2" fail the range test, "3x" has text after its digits, and "" counts as unset, so
    // these four fall back to the system's count.
    long want;
  } cases[] = {{"4", 4}, {"0", real}, {"-2", real}, {"3x", real}, {"", real}};
  for (const auto& c : cases) {
    setenv("KESTRUM_SIM_NPROC", c.value, 1);
    EXPECT_EQ(configured_processors(), c.want) << c.value;
  }
  unsetenv("KESTRUM_SIM_NPROC");
}
