// The built-in commands' answers: capability filtering by OS version, system
// information from os-release and the three scripts, and the answer buffer.
#include "builtin_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "kestrum/host_globals.h"
#include "test_support.h"

namespace {
using namespace agent_test;


// Checks that the request's URI came back and returns the "result" part. An empty buffer, as
// createResult leaves for an oversized answer, makes parse() throw and so fails the test.
nlohmann::json result_of(const char* request, const std::vector<char>& buffer) {
  auto answer = nlohmann::json::parse(buffer.data());
  EXPECT_EQ(answer["URI"], nlohmann::json::parse(request)["URI"]);
  return answer["result"];
}

class BuiltinTest : public testing::Test {
 protected:
  // Redirects system paths into the temporary directory, so a test supplies its own etc/os-release
  // there and does not depend on the machine's file.
  void SetUp() override { ::setenv("KESTRUM_SYSROOT", dir_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("KESTRUM_SYSROOT"); }
  TempDir dir_;
  // Has the size the commands assume by default, because these tests call them without a size
  // argument.
  std::vector<char> buffer_ = std::vector<char>(kestrum::kResultBufferSize);
};

TEST_F(BuiltinTest, CapabilityOffersFunctionsCompatibleWithThisOs) {
  // The functions are listed out of key order, with b_any first, so the expected arrays also pin
  // down that the answer is sorted by function name. The b_any entry has no "compatible" text and
  // appears in every case.
  pluginConfig = nlohmann::json::parse(R"({
    "pluginName": "osrefinement",
    "functionList": {
      "b_any": {"cmd": "power", "dialog": {"x": 1}},
      "a_jammy": {"cmd": "rtkernel", "compatible": "20.04,22.04", "item": ["i"]},
      "c_focal": {"cmd": "old", "compatible": "20.04"}
    }})");
  const char* request = R"({"URI":"api/v1/osrefinement/capability","param":{"p":1}})";
  struct Case {
    const char* os_release;
    const char* expected;
  } cases[] = {
      {"NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n",
       R"([{"item":["i"],"n":"rtkernel"},{"dialog":{"x":1},"n":"power"}])"},
      {"NAME=\"Ubuntu\"\nVERSION_ID=\"20.04\"\n",
       R"([{"item":["i"],"n":"rtkernel"},{"dialog":{"x":1},"n":"power"},{"n":"old"}])"},
      // Without a version every text contains the empty one.
      {"NAME=\"Debian\"\n",
       R"([{"item":["i"],"n":"rtkernel"},{"dialog":{"x":1},"n":"power"},{"n":"old"}])"},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "etc/os-release", c.os_release);
    // The skip message is read from standard output, so the capture has to surround the call; the
    // assertions follow once it has ended.
    testing::internal::CaptureStdout();
    GetCapability(request, buffer_.data(), nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    const auto result = result_of(request, buffer_);
    EXPECT_EQ(result["status"], 200);
    EXPECT_EQ(result["osrefinement"]["e"].dump(), c.expected) << c.os_release;
    // Members of the request other than the URI must also survive beside "result".
    EXPECT_EQ(nlohmann::json::parse(buffer_.data())["param"]["p"], 1);
    // Only the 22.04 case leaves out "old", so only there must the log name the skipped function,
    // by its key c_focal and not by its command.
    if (std::string(c.expected).find("old") == std::string::npos) {
      EXPECT_NE(log.find("[Plugin] The function c_focal is not supported on this OS."),
                std::string::npos)
          << log;
    }
  }
}

// The version is read as awk -F'"' '/VERSION_ID/ {print $2}' reads it, line
// breaks removed and held to 99 bytes: the same text for every kind of file.
TEST_F(BuiltinTest, OsVersionIdReadsAsAwkDoes) {
  // The cases cover the points where a hand-written reader could part from awk: no quotes, no
  // final line break, an embedded carriage return, two matching lines, an unclosed quote, and
  // lengths on both sides of the limit (99 characters are kept, 100 give nothing).
  const std::string cases[] = {
      "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n",
      "VERSION_ID=22.04\n",                                  // unquoted: awk's $2 is empty
      "VERSION_ID=\"12\"",                                   // no final line break
      "VERSION_ID=\"22.04\r\"\r\nX_VERSION_ID=\"1\"\n",      // two lines match
      "VERSION_ID=\"open to the end\n",
      "NAME=\"Debian\"\n",
      "VERSION_ID=\"" + std::string(99, 'v') + "\"\n",
      "VERSION_ID=\"" + std::string(100, 'v') + "\"\n",      // too long for the buffer
      "VERSION_ID=\"" + std::string(1500, 'v') + "\"\n",     // longer than one read
      "",
  };
  const std::string path = (dir_ / "os-release").string();
  for (const auto& text : cases) {
    write_file(dir_ / "os-release", text);
    std::string awk;
    // Takes the expected value from the real awk, so the test needs one on the machine. Dropping
    // newlines joins the fields of several matching lines, as os_version_id does: the two-line
    // case gives "22.04", a carriage return and "1".
    execCmd("awk -F'\"' '/VERSION_ID/ {print $2}' '" + path + "'", &awk, false);
    // The same cut-off as in os_version_id: an overlong text counts as no version, not as a
    // shortened one.
    if (awk.size() > 99) awk.clear();
    EXPECT_EQ(os_version_id(path), awk) << text;
  }
  EXPECT_EQ(os_version_id((dir_ / "absent").string()), "");
}

TEST_F(BuiltinTest, AnswersFromTheGivenPluginConfiguration) {
  // The shared configuration differs from `own` in both members, so each answer shows which of the
  // two was read: "1" and "own" through the pointer, "9" with a null pointer.
  pluginConfig = {{"pluginName", "last"}, {"pluginVersion", "9"}};
  const nlohmann::json own = {{"pluginName", "own"}, {"pluginVersion", "1"}};
  const char* request = R"({"URI":"api/v1/own/version"})";
  // The const_cast only satisfies the void* parameter; the commands read the configuration through
  // a const reference.
  GetVersion(request, buffer_.data(), const_cast<nlohmann::json*>(&own), nullptr);
  EXPECT_EQ(result_of(request, buffer_)["version"], "1");
  GetVersion(request, buffer_.data(), nullptr, nullptr);
  EXPECT_EQ(result_of(request, buffer_)["version"], "9");
  GetList(request, buffer_.data(), const_cast<nlohmann::json*>(&own), nullptr);
  EXPECT_EQ(result_of(request, buffer_)["plugins"], nlohmann::json::array({"own"}));
}

TEST_F(BuiltinTest, SystemInfoFromOsReleaseUnameAndScripts) {
  write_file(dir_ / "etc/os-release",
             "NAME=\"Ubuntu\"\nVERSION=\"22.04.4 LTS (Jammy Jellyfish)\"\nID=ubuntu\n");
  // The commands look for ../scripts relative to the working directory, so from
  // plugins/osrefinement they find the scripts written to plugins/scripts below.
  const fs::path cwd = dir_ / "plugins/osrefinement";
  fs::create_directories(cwd);
  // The output mixes a quoted value, a plain one, a piece without '=' that must vanish, and an
  // osName that must win over the one from os-release.
  write_file(dir_ / "plugins/scripts/get_systeminfo.sh",
             "#!/bin/sh\necho 'cpu=\"Cortex A78\"#memory=16 GB#junk#osName=Override'\n", true);
  write_file(dir_ / "plugins/scripts/get_networkinfo.sh",
             "#!/bin/sh\nprintf 'eth0: 192.168.1.2\\nwlan0: 10.0.0.5\\nnoblank\\n'\n", true);
  write_file(dir_ / "plugins/scripts/get_diskinfo.sh",
             "#!/bin/sh\nprintf '/dev/sda1#12G/50G\\nnohash\\n'\n", true);
  ::setenv("KESTRUM_SIM_MACHINE", "aarch64", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // The working directory belongs to the whole process, so it is put back right after the call,
  // before the checks and any later test.
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  const char* request = R"({"URI":"api/v1/osrefinement/systeminfo"})";
  GetSystemInfo(request, buffer_.data(), nullptr, nullptr);
  fs::current_path(before);
  ::unsetenv("KESTRUM_SIM_MACHINE");
  const auto result = result_of(request, buffer_);
  EXPECT_EQ(result["status"], 200);
  EXPECT_EQ(result["osName"], "Override");  // a script key replaces an earlier member
  EXPECT_EQ(result["osVersion"], "22.04.4 LTS (Jammy Jellyfish)");
  EXPECT_EQ(result["arch"], "aarch64");
  // The kernel release depends on the host, so the test only asks that there is one.
  EXPECT_FALSE(result["osKernel"].get<std::string>().empty());
  EXPECT_EQ(result["extInfo"], "");
  EXPECT_EQ(result["language"], "de_DE.UTF-8");
  EXPECT_EQ(result["cpu"], "Cortex A78");
  EXPECT_EQ(result["memory"], "16 GB");
  // The lines "noblank" and, for the disks, "nohash" lack their separator and must leave no entry.
  EXPECT_EQ(result["network"].dump(), R"([{"eth0":"192.168.1.2"},{"wlan0":"10.0.0.5"}])");
  EXPECT_EQ(result["disk"].dump(), R"([{"/dev/sda1":"12G/50G"}])");
}

// Nothing is written to the temporary directory, so os-release is missing. The shell still starts
// but finds no scripts, which leaves their output empty: the call succeeds, keeps its "Unknown"
// defaults and adds neither "network" nor "disk".
TEST_F(BuiltinTest, SystemInfoWithoutOsReleaseOrScripts) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const char* request = R"({"URI":"api/v1/x/systeminfo"})";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  GetSystemInfo(request, buffer_.data(), nullptr, nullptr);
  const std::string log = testing::internal::GetCapturedStdout();
  // Ends the capture and drops the text; it only keeps the shell's complaints about the missing
  // scripts out of the test output.
  testing::internal::GetCapturedStderr();
  fs::current_path(before);
  const auto result = result_of(request, buffer_);
  EXPECT_EQ(result["osName"], "Unknown");
  EXPECT_EQ(result["osVersion"], "Unknown");
  EXPECT_FALSE(result.contains("network"));
  EXPECT_FALSE(result.contains("disk"));
  EXPECT_NE(log.find("[Agent] Can not open /etc/os-release"), std::string::npos);
}

// Runs the three parsers on literal text, without scripts or a shell. They share one signature, so
// a single table of function pointers serves them all.
TEST(ScriptOutput, PairsAndLines) {
  struct Case {
    void (*add)(nlohmann::json&, const std::string&);
    const char* output;
    const char* expected;
  } cases[] = {
      {add_script_pairs, "a=1#b=\"x=y\"#c", R"({"a":"1","b":"x=y"})"},
      {add_script_pairs, "", "null"},
      {add_network_lines, "wlan0: 10.0.0.5\n", R"({"network":[{"wlan0":"10.0.0.5"}]})"},
      {add_network_lines, "lo 127.0.0.1 extra\n", R"({"network":[{"l":"127.0.0.1 extra"}]})"},
      {add_network_lines, "nothing\n", "null"},
      {add_disk_lines, "root#1G#2G\n", R"({"disk":[{"root":"1G#2G"}]})"},
  };
  for (const auto& c : cases) {
    // Starts as JSON null for every case and becomes an object only when a parser adds something,
    // so "null" in the table means that no record was accepted.
    nlohmann::json result;
    c.add(result, c.output);
    EXPECT_EQ(result.dump(), c.expected) << c.output;
  }
}

TEST(CreateResult, AddsResultAndRefusesWhatDoesNotFit) {
  // The buffer starts full of 'z', so a correct string proves that a terminating zero was written
  // and not merely found there.
  std::vector<char> buffer(64, 'z');
  createResult(R"({"URI":"u","z":0})", buffer.data(), {{"status", 200}}, buffer.size());
  // The 41 characters fit into 64 bytes. "result" stands between "URI" and "z" because objects are
  // dumped in key order, not in the order of insertion.
  EXPECT_STREQ(buffer.data(), R"({"URI":"u","result":{"status":200},"z":0})");
  // A string document of 100 characters cannot fit into 64 bytes. The buffer still holds the
  // previous answer, so the empty string below shows that a refused answer also clears old
  // content.
  createResult(R"({"URI":"u"})", buffer.data(), std::string(100, 'a'), buffer.size());
  EXPECT_STREQ(buffer.data(), "");
}

TEST(ExecCmd, OutputWithAndWithoutNewlines) {
  std::string out;
  EXPECT_EQ(execCmd("printf 'a\\nb\\n'", &out, false), 0);
  EXPECT_EQ(out, "ab");
  // execCmd appends, so without this the second output would follow the first.
  out.clear();
  EXPECT_EQ(execCmd("printf 'a\\nb\\n'", &out, true), 0);
  EXPECT_EQ(out, "a\nb\n");
}

}  // namespace
