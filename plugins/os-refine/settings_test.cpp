// Settings: confirmed toggles, self-confirming switches, values taken from the
// request, and the two long-running changes with their workers.
#include "kestrum/host_globals.h"
#include "osrefine_host.h"

namespace osrefine_test {
namespace {

// Sends setting requests through the host and compares both the answer and the exact commands that
// were run. Short settings are checked from their direct reply; software update and hibernate also
// deliver a completion through callbackResultQueue, which completion() waits for. Scripts are
// given canned output, and holding one stops a worker at a known step. SetUp must run before each
// table row, as it resets the recorded commands and empties the shared queue.
class Settings : public OsRefineTest {
 protected:
  static json action(const std::string& word, const json& param) {
    return result("api/v1/osrefinement/" + word, param);
  }
  static json state(const std::string& item) {
    return result("api/v1/osrefinement/state?item=" + item);
  }
  // The next completion envelope the workers queued.
  static json completion() {
    std::optional<std::string> text;
    // Popping inside the predicate keeps the text that ended the wait. On a timeout the
    // expectation fails and a null JSON value is returned, so the caller's comparison can still
    // run.
    EXPECT_TRUE(wait_for([&] { return (text = callbackResultQueue.try_pop()).has_value(); }));
    return text ? json::parse(*text) : json();
  }
  void SetUp() override {
    OsRefineTest::SetUp();
    // A completion left over from an earlier test would otherwise be taken for this one's.
    while (callbackResultQueue.try_pop()) {
    }
  }
};

TEST_F(Settings, ConfirmedToggles) {
  // The status depends on the state read back, not on the change script: asking for off and
  // reading "true" gives 500, as does an empty answer. One row ends its output with a newline,
  // which must not spoil the match.
  struct Case {
    const char* word;
    json param;
    const char* change;
    const char* state_script;
    const char* printed;
    int status;
  } cases[] = {
      {"notification", {{"state", true}}, "sudo -u alice ./scripts/Notification_ON.sh",
       "get_Notification_state.sh", "true\n", 200},
      {"notification", {{"state", true}}, "sudo -u alice ./scripts/Notification_ON.sh",
       "get_Notification_state.sh", "false", 500},
      {"notification", {{"state", false}}, "sudo -u alice ./scripts/Notification_OFF.sh",
       "get_Notification_state.sh", "false", 200},
      {"notification", {{"state", false}}, "sudo -u alice ./scripts/Notification_OFF.sh",
       "get_Notification_state.sh", "", 500},
      {"crashscreen", {{"crashscreen", {{"state", true}}}}, "sudo ./scripts/crashscreen_ON.sh",
       "crashscreen_state.sh", "true", 200},
      {"crashscreen", {{"crashscreen", {{"state", false}}}}, "sudo ./scripts/crashscreen_OFF.sh",
       "crashscreen_state.sh", "true", 500},
  };
  for (const auto& c : cases) {
    SetUp();
    out(c.state_script, c.printed);
    EXPECT_EQ(action(c.word, c.param), json({{"status", c.status}})) << c.word << " " << c.param;
    auto lines = calls();
    // One change and one read-back are expected, with the change first; reading earlier would
    // report the old state.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.change);
  }
}

TEST_F(Settings, SelfConfirmingSwitches) {
  // Energyall is the uneven one: on uses its own script, while off goes to the sleep script with
  // 0.
  struct Case {
    const char* word;
    bool on;
    const char* script;
    const char* line;
  } cases[] = {
      {"energyall", true, "set_energyall_mode.sh", "sudo ./scripts/set_energyall_mode.sh 1"},
      {"energyall", false, "set_energysleep_mode.sh", "sudo ./scripts/set_energysleep_mode.sh 0"},
      {"energysleep", true, "set_energysleep_mode.sh", "sudo ./scripts/set_energysleep_mode.sh 1"},
      {"energymode", false, "set_energymode.sh", "sudo ./scripts/set_energymode.sh 0"},
      {"hdmionoff", true, "set_hdmionoff_mode.sh", "sudo ./scripts/set_hdmionoff_mode.sh 1"},
      {"faststartup", false, "set_faststartup_mode.sh", "sudo ./scripts/set_faststartup_mode.sh 0"},
  };
  for (const auto& c : cases) {
    // Each switch is tried with both answers, since "true" means success even when the request is
    // to switch off.
    for (const char* printed : {"true", "false"}) {
      SetUp();
      out(c.script, printed);
      int want = std::string(printed) == "true" ? 200 : 500;
      EXPECT_EQ(action(c.word, {{"state", c.on}}), json({{"status", want}})) << c.line;
      // No second command may follow, because the switch script's own output is the confirmation.
      EXPECT_EQ(calls(), std::vector<std::string>{c.line});
    }
  }
}

TEST_F(Settings, RequestValuesReachScriptsAsOneUnchangedArgument) {
  // Quotes, substitutions, separators, a line break, a glob, a blank, a leading dash and the empty
  // string: each has a meaning to a shell or an option parser, or vanishes when unquoted.
  const std::string hostile[] = {"it's",      "'; touch pwned; '", "$(touch pwned)", "`touch pwned`",
                                 "a; touch pwned", "x\ntouch pwned",    "$SUDO_USER",     "*",
                                 "a b",       "-x",                "",               "\\'\""};
  for (const auto& value : hostile) {
    SetUp();
    out("set_display_mode.sh", "true");
    out("set_cpu_core.sh", "true");
    EXPECT_EQ(action("displaymanager", {{"state", true}, {"display", value}}), json({{"status", 200}}));
    // The value serves as both port name and state, so both halves of the joined argument are
    // covered.
    action("uart", {{value, {{"state", value}}}});
    // An empty power mode counts as absent, so no script would run and there would be no command
    // to compare.
    if (!value.empty()) action("powermanager", {{"powermode", value}});
    EXPECT_EQ(action("powermanager", {{"cpucore", {{value, {{"state", false}}}}}}), json({{"status", 200}}));
    action("package", {{"package", value}});
    using Argv = std::vector<std::string>;
    // Listed in the order the requests were sent, as the whole record is compared at once.
    std::vector<Argv> want = {{"sudo", "set_display_mode.sh", value},
                              {"sudo", "set_uart_mode.sh", value + "=" + value + "#"}};
    if (!value.empty()) want.push_back({"sudo", "set_power_mode.sh", value});
    want.push_back({"sudo", "set_cpu_core.sh", value, "false"});
    want.push_back({"sudo", "get_package_info.sh", value});
    // Argument lists are compared because a joined line can't tell "a b" as one argument from two
    // separate ones.
    EXPECT_EQ(argvs(), want) << "value: " << value;
  }
  // Several of the values would create this file if a shell ran them.
  EXPECT_FALSE(std::filesystem::exists(Host::dir / "pwned"));
}

TEST_F(Settings, DisplayManagerOffIsRefused) {
  // The null display shows that the state is checked first: reading it as a string would throw
  // instead of answering 400.
  EXPECT_EQ(action("displaymanager", {{"state", false}, {"display", nullptr}}), json({{"status", 400}}));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Settings, UartJoinsPortsInKeyOrder) {
  out("set_uart_mode.sh", "true");
  // ttyS1 is given first but must come second, because the JSON object sorts its keys.
  EXPECT_EQ(action("uart", {{"ttyS1", {{"state", "RS485"}}}, {"ttyS0", {{"state", "RS232"}}}}),
            json({{"status", 200}}));
  // With no ports the script still runs, with one empty argument.
  EXPECT_EQ(action("uart", json::object()), json({{"status", 200}}));
  EXPECT_EQ(argvs(), (std::vector<std::vector<std::string>>{
                         {"sudo", "set_uart_mode.sh", "ttyS0=RS232#ttyS1=RS485#"},
                         {"sudo", "set_uart_mode.sh", ""}}));
}

TEST_F(Settings, PowerManager) {
  // Covers precedence and fallback: a power mode succeeds whatever is printed, an empty one gives
  // way to "cpucore", and of two cores only cpu1, first in key order, is changed. An empty core
  // object or an empty param answers 400 and runs nothing.
  struct Case {
    json param;
    const char* core_printed;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {{{"powermode", "1"}}, "", 200, {"sudo ./scripts/set_power_mode.sh 1"}},
      {{{"powermode", ""}, {"cpucore", {{"cpu3", {{"state", false}}}}}}, "true", 200,
       {"sudo ./scripts/set_cpu_core.sh cpu3 false"}},
      {{{"cpucore", {{"cpu2", {{"state", true}}}, {"cpu1", {{"state", false}}}}}}, "false", 400,
       {"sudo ./scripts/set_cpu_core.sh cpu1 false"}},
      {{{"cpucore", json::object()}}, "true", 400, {}},
      {json::object(), "true", 400, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    out("set_cpu_core.sh", c.core_printed);
    EXPECT_EQ(action("powermanager", c.param), json({{"status", c.status}})) << c.param;
    EXPECT_EQ(calls(), c.lines) << c.param;
  }
}

TEST_F(Settings, PackageWords) {
  // Words count only when a blank follows them, so "1.0 /usr/bin/last" loses its path. The scan
  // stops at "name", which hides /usr/bin/b, and 2.0 replaces 1.0. Output without a usable first
  // word gives a null package.
  struct Case {
    const char* output;
    json package;
  } cases[] = {
      {"2.1.0 /usr/bin/vim /usr/share/vim ", {{"path", {"/usr/bin/vim", "/usr/share/vim"}}, {"version", "2.1.0"}}},
      {"/usr/bin/a 1.0 2.0 name /usr/bin/b ", {{"path", {"/usr/bin/a"}}, {"version", "2.0"}}},
      {"1.0 /usr/bin/last", {{"version", "1.0"}}},
      {"not-installed ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    out("get_package_info.sh", c.output);
    EXPECT_EQ(action("package", {{"package", "vim"}}),
              json({{"package", json::array({c.package})}, {"status", 200}}))
        << c.output;
  }
  // A request without the "package" key is refused with 400, unlike an unknown package, which
  // still answers 200.
  EXPECT_EQ(action("package", {{"name", "vim"}}), json({{"status", 400}}));
}

TEST_F(Settings, SoftwareUpdateAnswers202ThenReportsProgressAndCompletes) {
  // Keeps the worker inside its script so that the 30 percent stage can be read.
  hold("Auto_update_ON.sh");
  out("get_update_state.sh", "true");
  json answer = envelope("api/v1/osrefinement/softwareupdate", json{{"state", true}});
  EXPECT_EQ(answer["result"], json({{"status", 202}}));
  // The worker starts on its own after the 202, so the test waits for the script before asking for
  // progress.
  ASSERT_TRUE(wait_for([] { return called("sudo ./scripts/Auto_update_ON.sh"); }));
  EXPECT_EQ(state("softwareupdate")["softwareupdate"]["sync"],
            json({{"info", "Changing configuration, please wait..."}, {"progress", 30}}));
  release("Auto_update_ON.sh");
  // The completion repeats the request's URI and session id, which lets the caller match it to the
  // earlier 202.
  EXPECT_EQ(completion(), json({{"URI", "api/v1/osrefinement/softwareupdate"},
                                {"result", {{"status", 200}}},
                                {"sessionid", "s-1"}}));
  EXPECT_EQ(state("softwareupdate")["softwareupdate"]["sync"],
            json({{"info", "Completed"}, {"progress", 100}}));

  out("get_update_state.sh", "true");  // switched off, but the state still reads on
  action("softwareupdate", {{"state", false}});
  // The state was to be off but reads "true", so the worker reports failure although its script
  // ran.
  EXPECT_EQ(completion()["result"], json({{"status", 500}}));
  EXPECT_TRUE(called("sudo ./scripts/Auto_update_OFF.sh"));
}

TEST_F(Settings, HibernateWithSwapReady) {
  out("hibernate_swap_check.sh", "true");
  EXPECT_EQ(action("hibernate", {{"state", true}}), json({{"status", 202}}));
  // With operator[], an absent "result" also reads as null, so this shows that the completion
  // carries no status.
  EXPECT_EQ(completion()["result"], nullptr);
  // The swap check and the switch-on are each expected twice, in this order. The list is read only
  // after the completion has arrived, when the worker has run its commands.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "sudo ./scripts/hibernate_swap_check.sh", "sudo ./scripts/hibernate_ON.sh",
                         "sudo ./scripts/hibernate_swap_check.sh", "sudo ./scripts/hibernate_ON.sh"}));
}

TEST_F(Settings, HibernateWithoutStorageAnswers507AndSwitchesOff) {
  out("hibernate_swap_check.sh", "false");
  out("hibernate_memory_check.sh", "SwapSpaceError\n");
  // The error key is "errMsg" here, with a capital M, unlike the "errmsg" of other answers.
  EXPECT_EQ(action("hibernate", {{"state", true}}),
            json({{"errMsg", "Insufficient storage space for hibernation"}, {"status", 507}}));
  EXPECT_EQ(completion()["result"], nullptr);
  auto lines = calls();
  // Switching off is expected twice, and the order among the other commands is left open.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "sudo ./scripts/hibernate_OFF.sh"), 2);
  EXPECT_FALSE(called("sudo ./scripts/hibernate_ON.sh"));
}

TEST_F(Settings, HibernateSwapSetupStepsThroughItsProgress) {
  // Without ready swap but with enough space, the worker takes the longer path through
  // hibernate_set.sh.
  out("hibernate_swap_check.sh", "false");
  out("hibernate_memory_check.sh", "SwapSpaceOK");
  out("get_hibernate_state.sh", "true");
  // Hold the worker at each step in turn and read the progress a state query shows.
  struct Step {
    const char* script;
    int progress;
    const char* info;
  } steps[] = {{"hibernate_ON.sh", 30, "Changing configuration, please wait..."},
               {"hibernate_set.sh", 40, "Changing configuration, please wait..."}};
  // Held before the request, or the worker could pass the first step unseen.
  hold(steps[0].script);
  EXPECT_EQ(action("hibernate", {{"state", true}}), json({{"status", 202}}));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_TRUE(wait_for([&] { return held(steps[i].script); })) << steps[i].script;
    EXPECT_EQ(state("hibernate")["hibernate"]["sync"],
              json({{"info", steps[i].info}, {"progress", steps[i].progress}}));
    // The next script is held before the current one is released; in the other order the worker
    // could run through it before its progress is read. The last step has no successor to hold.
    if (i + 1 < std::size(steps)) hold(steps[i + 1].script);
    release(steps[i].script);
  }
  // The 200 rests on get_hibernate_state.sh printing "true", which matches the requested state.
  EXPECT_EQ(completion(), json({{"URI", "api/v1/osrefinement/hibernate"},
                                {"result", {{"status", 200}}},
                                {"sessionid", "s-1"}}));
  EXPECT_EQ(state("hibernate")["hibernate"]["sync"], json({{"info", "Completed"}, {"progress", 100}}));
}

TEST_F(Settings, HibernateOffIsConfirmedByTheWorker) {
  out("get_hibernate_state.sh", "false");
  EXPECT_EQ(action("hibernate", {{"state", false}}), json({{"status", 202}}));
  EXPECT_EQ(completion()["result"], json({{"status", 200}}));
  // Switching off needs no swap or memory check: one script changes the state and one reads it
  // back, and "false" is the confirming answer.
  EXPECT_EQ(calls(), (std::vector<std::string>{"sudo ./scripts/hibernate_OFF.sh",
                                               "sudo ./scripts/get_hibernate_state.sh"}));
}

}  // namespace
}  // namespace osrefine_test
