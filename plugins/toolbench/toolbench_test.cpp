// Toolbench driven through its entry points, with a stand-in gateway script
// that records its arguments, in a scratch working directory.
#include <gtest/gtest.h>

#include <string>

#include "plugin_host.h"

using kestrum::testing::PluginLibrary;
using kestrum::testing::ScriptCall;
using kestrum::testing::ScriptWorkdir;
using nlohmann::json;

namespace {

PluginLibrary& library() {
  // The library is loaded on first use and then shared by the tests, so SetUp initialises it again
  // for each of them.
  static PluginLibrary lib(KESTRUM_TOOLBENCH_LIBRARY);
  return lib;
}

// Passing json(nullptr) as the session leaves the member out altogether, which is how a test asks
// for a request without a session.
json request(const std::string& uri, json sessionid = "s1") {
  json req = {{"URI", uri}, {"method", "GET"}, {"param", {{"loops", 3}}}};
  if (!sessionid.is_null()) req["sessionid"] = sessionid;
  return req;
}

class ToolbenchTest : public testing::Test {
 protected:
  // Each test gets its own fixture object and thus its own work_, so the gateway script has to be
  // put in place every time.
  void SetUp() override {
    work_.add_scripts({"scripts/generic/log_export/gateway.sh"});
    library().Initialize("{}");
  }
  // Drops the envelope and keeps only the result; the envelope itself is checked in
  // EnvelopeCarriesUriAndSessionButNoMethod.
  json result_of(const json& req) { return library().command(req)["result"]; }

  ScriptWorkdir work_;
};

const std::string kGateway = "./scripts/generic/log_export/gateway.sh";

// Shows that the action and the request file name come from the path segments alone, whatever
// query or extra slashes surround them.
TEST_F(ToolbenchTest, PathSelectsGatewayActionAndRequestFile) {
  struct Case {
    const char* uri;
    const char* action;
  };
  // In order: a full path, a path without an action (which becomes "run"), a query that must be
  // cut off, and doubled, leading and trailing slashes that must not count as segments.
  const Case cases[] = {
      {"api/v1/toolbench/generic/log_export/state", "state"},
      {"api/v1/toolbench/generic/log_export", "run"},
      {"api/v1/toolbench/generic/log_export/state?x=1&y=$(touch pwned)", "state"},
      {"/api//v1/toolbench/generic//log_export/state/", "state"},
  };
  work_.set_output("gateway.sh", R"({"ok":true})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    // The call log grows across calls, so it is removed for calls() to hold this round's call
    // only.
    std::filesystem::remove("calls.log");
    EXPECT_EQ(result_of(request(c.uri)), json({{"ok", true}}));
    std::string file = std::string("./requests/generic/log_export/s1_") + c.action + ".json";
    // Comparing the whole vector also proves that the gateway ran exactly once. For the first case
    // its arguments are "state" and "./requests/generic/log_export/s1_state.json".
    EXPECT_EQ(work_.calls(), (std::vector<ScriptCall>{{"direct", kGateway, {c.action, file}}}));
  }
  // A shell that expanded the $(touch pwned) in the third URI would have left this file behind.
  EXPECT_FALSE(work_.exists("pwned"));
}

TEST_F(ToolbenchTest, RequestFileHoldsTheWholeRequestWhileTheGatewayRuns) {
  // This gateway keeps a copy of the request file it was handed.
  std::filesystem::remove(kGateway);
  // The request file is gone by the time the answer arrives, so the script has to copy its second
  // argument while it runs.
  work_.write_file(kGateway, "#!/bin/sh\ncp \"$2\" kept.json\necho '[]'\n");
  std::filesystem::permissions(kGateway, std::filesystem::perms::owner_all);
  // The note mixes both kinds of quote, a command substitution, a newline and a non-ASCII letter,
  // which would come out changed if the request passed through a shell on its way to the file.
  json req = {{"URI", "api/v1/toolbench/generic/log_export/start"}, {"method", "POST"}, {"sessionid", "web-7"},
              {"param", {{"note", "it's \"$(quoted)\"\nnext ü"}, {"n", 2}}}, {"extra", {1, 2}}};
  EXPECT_EQ(result_of(req), json::array());
  // The comparison is byte for byte: the compact dump, including the "extra" member the gateway
  // has no use for, and one newline.
  EXPECT_EQ(work_.read_file("kept.json"), req.dump() + "\n");
}

TEST_F(ToolbenchTest, RequestFilesAreRemovedOnceTheGatewayIsDone) {
  // The pages poll every few seconds, each request with a new session id.
  work_.set_output("gateway.sh", "{}");
  // Five session ids, poll-0 to poll-4, give five different file names, so a leftover could not be
  // hidden by a later request overwriting it.
  for (int i = 0; i < 5; ++i) result_of(request("api/v1/toolbench/generic/log_export/state", "poll-" + std::to_string(i)));
  // The script now prints something that is not JSON and exits with 2, since the file has to be
  // removed on the failing path as well.
  work_.set_output("gateway.sh", "not json", 2);
  result_of(request("api/v1/toolbench/generic/log_export/run", "failing"));
  // Five polls and one failing run make six calls. Without this check the loop below would also
  // pass if no script had run and no file had ever been written.
  ASSERT_EQ(work_.calls().size(), 6u);
  // The category and tool folders may stay; only regular files count as leftovers.
  for (const auto& entry : std::filesystem::recursive_directory_iterator("requests"))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST_F(ToolbenchTest, UnsafeOrMissingSessionUsesDefault) {
  work_.set_output("gateway.sh", "{}");
  // The cases are an empty id, a slash, a parent folder, a space, no member at all, a number and a
  // non-ASCII letter. Each must give the file name default_state.json, so that no session id can
  // choose another folder.
  for (json session : {json(""), json("a/b"), json("../x"), json("a b"), json(nullptr), json(12), json("é")}) {
    SCOPED_TRACE(session.dump());
    std::filesystem::remove("calls.log");
    result_of(request("api/v1/toolbench/generic/log_export/state", session));
    EXPECT_EQ(work_.calls(), (std::vector<ScriptCall>{
                                 {"direct", kGateway, {"state", "./requests/generic/log_export/default_state.json"}}}));
  }
}

// Covers a bad character in the category, tool or action, paths with too few segments and an empty
// URI. In "generic/../x" the tool would be "..", whose dots are not allowed in a token.
TEST_F(ToolbenchTest, UnsafePathsAnswerBadRequestAndRunNothing) {
  const char* uris[] = {
      "api/v1/toolbench/generic/../x",      "api/v1/toolbench/gen.eric/log_export/run",
      "api/v1/toolbench/gen eric/x/run",    "api/v1/toolbench/generic/log_export/a;b",
      "api/v1/toolbench/generic/log_export/$(id)", "api/v1/toolbench/generic",
      "api/v1/toolbench",                   "api/v1/toolbench/génériq/x/run",
      "api/v1/toolbench/generic/log_export/st'ate", "",
  };
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    // The full result is compared, so a refused path has to give this one answer whichever segment
    // was at fault.
    EXPECT_EQ(result_of(request(uri)), json::parse(R"({"error":"invalid API path",
        "message":"expected api/v1/toolbench/<category>/<tool>/<action>","status":400})"));
  }
  // The log is not cleared between the URIs, so one check covers them all. The absent requests
  // folder shows that paths are checked before anything is written.
  EXPECT_TRUE(work_.calls().empty());
  EXPECT_FALSE(work_.exists("requests"));
}

// The path is well formed but has no script behind it. The answer names the path that was looked
// for, and no request file is written for a tool that does not exist.
TEST_F(ToolbenchTest, MissingGatewayAnswersNotFound) {
  EXPECT_EQ(result_of(request("api/v1/toolbench/generic/stress/run")),
            json({{"error", "tool gateway not found"},
                  {"message", "./scripts/generic/stress/gateway.sh"},
                  {"status", 404}}));
  EXPECT_FALSE(work_.exists("requests"));
}

TEST_F(ToolbenchTest, GatewayOutputBecomesTheResult) {
  struct Case {
    const char* output;
    int exit_code;
    json result;
  };
  // Builds the error expected for output that is not one JSON value; the status argument is the
  // raw wait status, not the exit code.
  auto invalid = [](const char* out, int status) {
    return json({{"error", "invalid script output"}, {"message", "tool script stdout must be JSON"},
                 {"return_code", status}, {"script", kGateway}, {"status", 500}, {"stdout", out}});
  };
  // Validity of the output decides, not the exit code: the second script exits with 3 and its JSON
  // is still the result. Exit code 1 shows up as 256 because a wait status holds the code in its
  // second byte (1 * 256). The last case is two JSON values in a row, which do not parse as one.
  const Case cases[] = {
      {"[]\n", 0, json::array()},
      {"{\"status\":202,\"progress\":40}\n", 3, {{"progress", 40}, {"status", 202}}},
      {"\"text\"", 0, "text"},
      {"done", 1, invalid("done", 256)},
      {"", 0, invalid("", 0)},
      {"{\"a\":1}\n{\"b\":2}\n", 0, invalid("{\"a\":1}\n{\"b\":2}\n", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    work_.set_output("gateway.sh", c.output, c.exit_code);
    EXPECT_EQ(result_of(request("api/v1/toolbench/generic/log_export/state")), c.result);
  }
}

TEST_F(ToolbenchTest, OversizeOutputAnswersErrorInsteadOfACutEnvelope) {
  for (std::size_t size : {20400u, 30000u, 200000u}) {
    SCOPED_TRACE(size);
    // Dumping the string adds two quotes, so the script prints valid JSON and only its length can
    // cause the error.
    work_.set_output("gateway.sh", json(std::string(size, 'x')).dump());
    json result = result_of(request("api/v1/toolbench/generic/log_export/state"));
    EXPECT_EQ(result["status"], 500);
    EXPECT_EQ(result["error"], "result too large");
  }
  // Output of invalid JSON is echoed in "stdout" only while the answer fits.
  work_.set_output("gateway.sh", std::string(30000, 'y'), 1);
  EXPECT_EQ(result_of(request("api/v1/toolbench/generic/log_export/state"))["error"], "result too large");
}

// The text comparison fixes the member order and shows that the request's "GET" is not carried
// over. The requests below have a numeric URI and no session: the number comes back unchanged and
// the session as "".
TEST_F(ToolbenchTest, EnvelopeCarriesUriAndSessionButNoMethod) {
  work_.set_output("gateway.sh", "1");
  EXPECT_EQ(library().DoCommand(request("api/v1/toolbench/generic/log_export/state", "abc").dump()),
            R"({"URI":"api/v1/toolbench/generic/log_export/state","result":1,"sessionid":"abc"})");
  EXPECT_EQ(library().command({{"URI", 5}})["URI"], 5);
  EXPECT_EQ(library().command({{"URI", 5}})["sessionid"], "");
}

// The fifth text is a valid object without a URI and the fourth is only a string that spells it,
// so both a proper object and the member are needed to get past the 400 answer.
TEST_F(ToolbenchTest, MalformedRequestsAnswerBadRequest) {
  for (const char* text : {"", "not json", "[1]", "\"URI\"", R"({"sessionid":"s"})", "{\"URI\":"}) {
    SCOPED_TRACE(text);
    json answer = json::parse(library().DoCommand(text));
    EXPECT_EQ(answer["result"]["status"], 400);
    EXPECT_FALSE(answer.contains("method"));
  }
  // None of these texts may reach a script; the log covers the whole loop.
  EXPECT_TRUE(work_.calls().empty());
}

}  // namespace
