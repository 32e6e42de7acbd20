/*
 * Checks the answers by URI and the envelope's reading and writing of JSON. The command tests
 * share a fixture that writes a small passwd file under a temporary directory and points
 * KESTRUM_SYSROOT at it, so the expected users do not depend on the machine. The envelope tests
 * need no files and work on plain text.
 */
#include "handle_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "envelope.h"
#include "system_info.h"

namespace fs = std::filesystem;
using namespace kestrum;
using namespace kestrum::genplug;
using json = nlohmann::ordered_json;

namespace {

// A sysroot whose /etc/passwd holds the accounts around the uid limits.
class Sysroot : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/genplug-sysroot-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::create_directories(dir_ / "etc");
    // Only alice (1000) and bob (59999) pass: 0, 999, 60000 and 65534 lie outside the range, `abc`
    // is no number, and `short:x` and the blank line have fewer than three fields. The unnamed
    // stream closes at the end of the statement, so the file is complete before a test reads it.
    std::ofstream(dir_ / "etc/passwd") << "root:x:0:0:root:/root:/bin/bash\n"
                                          "edge-low:x:999:999::/:/bin/sh\n"
                                          "alice:x:1000:1000:Alice:/home/alice:/bin/bash\n"
                                          "broken:x:abc:1::/:/bin/sh\n"
                                          "short:x\n"
                                          "\n"
                                          "bob:x:59999:100::/home/bob:/bin/bash\n"
                                          "nobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
                                          "edge-high:x:60000:1::/:/bin/sh\n";
    ::setenv("KESTRUM_SYSROOT", dir_.c_str(), 1);
  }
  // The variable belongs to the whole process, so it is unset here to keep later tests from
  // looking in a removed directory.
  void TearDown() override {
    ::unsetenv("KESTRUM_SYSROOT");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

}  // namespace

// The cases pin down how a query is treated: it spoils the exact match of the plugin list but is
// cut from a command, with or without an `=` in it.
TEST_F(Sysroot, AnswersByUri) {
  json users = json::parse(R"({"users":[{"User_name":"alice","User_id":1000},{"User_name":"bob","User_id":59999}]})");
  struct Case {
    const char* uri;
    json want;
  } cases[] = {
      {"api/v1/plugins/list", {{"plugins", {"general"}}}},
      {"api/v1/plugins/list?item=x", {{"return_Uri", {"api/v1/plugins/list?item=x"}}}},
      {"api/v1/general/users", users},
      {"api/v1/general/users?item=x", users},
      {"api/v1/general/users?item", users},
      {"api/v1/general/groups", {{"error", "not_supported"}}},
      {"api/v1/general", {{"error", "not_supported"}}},
      {"api/v1/other/users", {{"return_Uri", {"api/v1/other/users"}}}},
      {"api", {{"return_Uri", {"api"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(HandleCommand(c.uri, "s", nlohmann::json()), c.want) << c.uri;
}

// Compares the text itself because member order matters: an object with sorted keys would put
// User_id before User_name.
TEST_F(Sysroot, UsersListKeepsFileOrderAndRecordMembers) {
  std::string text = encode_response({"api/v1/general/users", "7", HandleCommand("api/v1/general/users", "7", nlohmann::json())});
  EXPECT_EQ(text,
            "{\"URI\":\"api/v1/general/users\",\"sessionid\":\"7\",\"result\":{\"users\":["
            "{\"User_name\":\"alice\",\"User_id\":1000},{\"User_name\":\"bob\",\"User_id\":59999}]}}\n");
}

// The answer shows a missing file only as an empty list; the reason has to be read from ListUsers
// directly.
TEST_F(Sysroot, UnreadablePasswdGivesNoUsers) {
  fs::remove(dir_ / "etc/passwd");
  EXPECT_EQ(HandleCommand("api/v1/general/users", "", nlohmann::json()), json::parse(R"({"users":[]})"));
  std::string error;
  EXPECT_TRUE(system_info::ListUsers(error).empty());
  EXPECT_NE(error, "");
}

TEST(Envelope, DecodesMembersWithoutRegardToCase) {
  struct Case {
    const char* text;
    bool ok;
    const char* uri;
    const char* session;
  } cases[] = {
      {R"({"URI":"api/v1/general/users","sessionid":"12","method":"GET","param":{"a":1}})", true,
       "api/v1/general/users", "12"},
      {R"({"uri":"a/b","SessionId":"x","other":[1]})", true, "a/b", "x"},
      {R"({"URI":"a"})", true, "a", ""},
      {R"({"URI":5})", false, "", ""},
      {R"({"URI":"a","param":"text"})", false, "", ""},
      {R"(["URI"])", false, "", ""},
      {R"({"URI":)", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto req = decode_request(c.text, error);
    // ASSERT ends the test on a mismatch, so `req` is dereferenced below only when it holds a
    // request.
    ASSERT_EQ(req.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(error, "") << c.text;
      continue;
    }
    EXPECT_EQ(req->Uri, c.uri);
    EXPECT_EQ(req->SessionID, c.session);
  }
}

TEST(Envelope, AnswerLeavesOutEmptySessionAndKeepsMarkup) {
  EXPECT_EQ(encode_response({"a/b", "", json{{"k", "<b>&"}}}), "{\"URI\":\"a/b\",\"result\":{\"k\":\"<b>&\"}}\n");
  EXPECT_EQ(encode_response({"a/b", "9", json::object()}), "{\"URI\":\"a/b\",\"sessionid\":\"9\",\"result\":{}}\n");
}
