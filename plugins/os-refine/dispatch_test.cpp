// The entry points as the agent drives them: envelopes, the command table,
// alias lookup and the answers to malformed requests.
#include "osrefine_host.h"

namespace osrefine_test {
namespace {

using Dispatch = OsRefineTest;

// Compared as text, which fixes the compact form and the key order: keys are sorted, and "URI"
// comes first because capitals sort before small letters. "method" and "param" are not echoed.
TEST_F(Dispatch, UnknownCommandAnswers404InsideTheEnvelope) {
  EXPECT_EQ(raw(R"({"URI":"api/v1/osrefinement/foo","method":"GET","param":{},"sessionid":"abc"})"),
            R"({"URI":"api/v1/osrefinement/foo","result":{"errmsg":"NOT_FOUND","status":404},)"
            R"("sessionid":"abc"})");
}

TEST_F(Dispatch, EveryCommandWordReachesItsHandler) {
  // Each word with a valid request, and a script only its handler runs.
  struct Case {
    // The last part of the URI; it may carry a query, as the "state" case does to name its item.
    const char* word;
    json param;
    // The full command line as recorded, arguments included, so a handler that passes on the wrong
    // value fails too.
    const char* script;
  } cases[] = {
      {"state?item=crashscreen", nullptr, "sudo ./scripts/crashscreen_state.sh"},
      {"notification", {{"state", true}}, "sudo -u alice ./scripts/Notification_ON.sh"},
      {"softwareupdate", {{"state", false}}, "sudo ./scripts/Auto_update_OFF.sh"},
      {"hibernate", {{"state", false}}, "sudo ./scripts/hibernate_OFF.sh"},
      {"devicecontrol", {{"currentdevices", {{"state", false}}}}, "sudo ./scripts/currentdevices_OFF.sh"},
      {"crashscreen", {{"crashscreen", {{"state", false}}}}, "sudo ./scripts/crashscreen_OFF.sh"},
      {"touchcontrol", {{"touchcontrol", {{"touch", {{"state", false}}}, {"gesture", {{"state", false}}}}}},
       "sudo ./scripts/add_touch_rules.sh block"},
      {"realtime", {{"realtime", {{"state", true}}}}, "lsb_release -d"},
      {"rt_benchmark", {{"duration_min", 1}}, "stress-ng --cpu 4 --timeout 50 --io 4 --vm 4 --vm-bytes 4G --fork 4 --timer 32 --timer-freq 1000000"},
      {"energyall", {{"state", true}}, "sudo ./scripts/set_energyall_mode.sh 1"},
      {"energysleep", {{"state", true}}, "sudo ./scripts/set_energysleep_mode.sh 1"},
      {"energymode", {{"state", true}}, "sudo ./scripts/set_energymode.sh 1"},
      {"hdmionoff", {{"state", true}}, "sudo ./scripts/set_hdmionoff_mode.sh 1"},
      {"faststartup", {{"state", true}}, "sudo ./scripts/set_faststartup_mode.sh 1"},
      {"displaymanager", {{"state", true}, {"display", "gdm3"}}, "sudo ./scripts/set_display_mode.sh gdm3"},
      {"powermanager", {{"powermode", "2"}}, "sudo ./scripts/set_power_mode.sh 2"},
      {"uart", {{"ttyS0", {{"state", "RS232"}}}}, "sudo ./scripts/set_uart_mode.sh ttyS0=RS232#"},
      {"package", {{"package", "vim"}}, "sudo ./scripts/get_package_info.sh vim"},
  };
  for (const auto& c : cases) {
    // Clears the record between cases; otherwise a script run for an earlier word could satisfy a
    // later one.
    SetUp();
    json answer = envelope(std::string("api/v1/osrefinement/") + c.word, c.param);
    // The state query answers with the item itself and no status, so its "crashscreen" member is
    // accepted instead.
    EXPECT_TRUE(answer["result"].contains("status") || answer["result"].contains("crashscreen"))
        << c.word << ": " << answer;
    // Waiting is needed for "softwareupdate" and "hibernate": with state false their scripts run
    // on the detached worker, possibly after the answer has come back. The other handlers have
    // finished by then.
    EXPECT_TRUE(wait_for([&] { return called(c.script); })) << c.word << " did not run " << c.script;
  }
}

TEST_F(Dispatch, AnswerEnvelopeCarriesExactlyUriResultAndSessionid) {
  // The output ends in a newline, yet the second answer below still reads it as true.
  out("crashscreen_state.sh", "true\n");
  std::string answer = raw(
      R"({"URI":"api/v1/osrefinement/state?item=crashscreen","method":"GET","sessionid":7,"param":{"x":1}})");
  // A non-text sessionid is a malformed request; the envelope still echoes it.
  EXPECT_EQ(answer, R"({"URI":"api/v1/osrefinement/state?item=crashscreen","result":)"
                    R"({"errmsg":"BAD_REQUEST","status":400},"sessionid":7})");
  // Same URI as before with the members in another order and a text sessionid. The answer keeps
  // its sorted order, so it does not depend on how the request was written.
  answer = raw(R"({"sessionid":"q","param":{"x":1},"method":"GET","URI":"api/v1/osrefinement/state?item=crashscreen"})");
  EXPECT_EQ(answer, R"({"URI":"api/v1/osrefinement/state?item=crashscreen","result":)"
                    R"({"crashscreen":{"state":true}},"sessionid":"q"})");
}

// "powersaving" is not in the command table, so without a "functionList" entry leading to
// "energyall" this would be a 404.
TEST_F(Dispatch, AliasFromFunctionListSelectsTheHandler) {
  // The handler takes its status from this output, so the 200 below also shows that the script was
  // consulted.
  out("set_energyall_mode.sh", "true");
  EXPECT_EQ(result("api/v1/osrefinement/powersaving", json{{"state", true}}), json({{"status", 200}}));
  EXPECT_TRUE(called("sudo ./scripts/set_energyall_mode.sh 1"));
}

// Two layers refuse these requests. The first six fail the checks in answer() and no handler is
// called; the others reach their handler, whose json exception is turned into the same 400.
TEST_F(Dispatch, MalformedRequestsAnswer400AndRunNothing) {
  // In the devicecontrol request the list holds Keyboard alone, so reading stops at Mouse. In the
  // touchcontrol request "gesture" is missing while touch is valid. Both are half good on purpose,
  // to catch a handler that acts before it has read everything.
  const char* requests[] = {
      "not json",
      "[1,2]",
      R"({"method":"GET","sessionid":"s"})",
      R"({"URI":"api/v1/osrefinement/state","sessionid":"s"})",
      R"({"URI":"api/v1/osrefinement/state","method":"GET"})",
      R"({"URI":5,"method":"GET","sessionid":"s"})",
      // Handlers whose "param" members are missing or of the wrong type.
      R"({"URI":"api/v1/osrefinement/notification","method":"POST","sessionid":"s"})",
      R"({"URI":"api/v1/osrefinement/notification","method":"POST","sessionid":"s","param":{"state":"yes"}})",
      R"({"URI":"api/v1/osrefinement/crashscreen","method":"POST","sessionid":"s","param":{"state":true}})",
      R"({"URI":"api/v1/osrefinement/softwareupdate","method":"POST","sessionid":"s","param":[]})",
      R"({"URI":"api/v1/osrefinement/hibernate","method":"POST","sessionid":"s","param":{"state":1}})",
      R"({"URI":"api/v1/osrefinement/displaymanager","method":"POST","sessionid":"s","param":{"state":true,"display":null}})",
      R"({"URI":"api/v1/osrefinement/uart","method":"POST","sessionid":"s","param":{"ttyS0":{"state":232}}})",
      R"({"URI":"api/v1/osrefinement/uart","method":"POST","sessionid":"s","param":"ttyS0"})",
      R"({"URI":"api/v1/osrefinement/package","method":"POST","sessionid":"s","param":{"package":["a"]}})",
      R"({"URI":"api/v1/osrefinement/powermanager","method":"POST","sessionid":"s","param":{"cpucore":{"cpu1":{"state":"on"}}}})",
      R"({"URI":"api/v1/osrefinement/devicecontrol","method":"POST","sessionid":"s","param":{"currentdevices":{"state":true},"whitelist":{"state":true,"list":{"Keyboard":true}}}})",
      R"({"URI":"api/v1/osrefinement/touchcontrol","method":"POST","sessionid":"s","param":{"touchcontrol":{"touch":{"state":true}}}})",
      R"({"URI":"api/v1/osrefinement/rt_benchmark","method":"POST","sessionid":"s","param":{"duration_min":"5"}})",
      R"({"URI":"api/v1/osrefinement/state?item=rt_benchmark_result","method":"POST","sessionid":"s","param":{"type":3}})",
  };
  for (const char* request : requests) {
    json answer = json::parse(raw(request));
    // Only the result is compared, because the rest of the envelope differs: the third request has
    // no URI to echo and the fifth no sessionid.
    EXPECT_EQ(answer["result"], json({{"errmsg", "BAD_REQUEST"}, {"status", 400}})) << request;
    EXPECT_TRUE(answer.contains("result")) << request;
  }
  // The device-control allow-list is read whole before any class script runs.
  EXPECT_FALSE(called("sudo ./scripts/whitelist_Keyboard.sh allow"));
  // Covers touch control as well: had it acted on "touch" before reading "gesture", the restart
  // would have been recorded.
  EXPECT_FALSE(called("sudo ./scripts/usbguard_restart.sh"));
}

// The expected text is the one DoCommand puts in when copyResult refuses the envelope, so the
// caller gets complete JSON and not a cut-off answer.
TEST_F(Dispatch, AnswerTooLargeForTheBufferBecomesAnError) {
  // 19 characters before the filler, 20400 in it and 2 after it make 20421. The envelope adds the
  // URI, the sessionid and its own punctuation to that.
  std::string big = R"({"max":1,"filler":")" + std::string(20400, 'x') + "\"}";
  sysroot_file("/var/nrvRt/result_std", big);
  // The type "standard" goes with the file result_std written above.
  EXPECT_EQ(result("api/v1/osrefinement/state?item=rt_benchmark_result", json{{"type", "standard"}}),
            json({{"errmsg", "result too large"}, {"status", 500}}));
}

}  // namespace
}  // namespace osrefine_test
