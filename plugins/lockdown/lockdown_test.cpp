// Lockdown driven through its entry points, with stand-in scripts that record
// their arguments, in a scratch working directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

#include "kestrum/host_globals.h"
#include "lockdown_stand_ins.h"

using kestrum::testing::PluginLibrary;
using kestrum::testing::ScriptCall;
using kestrum::testing::ScriptWorkdir;
using nlohmann::json;

namespace {

// One loaded library serves the whole test program, so its alias list outlives a test; the
// Initialize call in SetUp is what resets it.
PluginLibrary& library() {
  static PluginLibrary lib(KESTRUM_LOCKDOWN_LIBRARY);
  return lib;
}

// `command` is the last URI component and may carry a query, as in "state?item=all". Without
// `param` the request still has an empty object there, so a test of a missing param must write its
// text by hand.
json request(const std::string& command, json param = json::object()) {
  return {{"URI", "api/v1/lockdown/" + command}, {"method", "POST"}, {"sessionid", "s-1"}, {"param", param}};
}

class LockdownTest : public testing::Test {
 protected:
  // The scripts must exist before Initialize, which may run them. No key list has been written yet
  // at this point, so the refresh returns early and a test starts with an empty call log.
  void SetUp() override {
    add_lockdown_stand_ins(work_);
    set_machine("x86_64");
    library().Initialize(R"({"functionList":{}})");
  }
  // The machine kind lives in the process environment, so a test that switched to aarch64 would
  // otherwise pass it on to whatever runs next.
  void TearDown() override { unsetenv("KESTRUM_SIM_MACHINE"); }

  static void set_machine(const char* machine) { setenv("KESTRUM_SIM_MACHINE", machine, 1); }

  json result_of(const json& req) { return library().command(req)["result"]; }
  // The answer envelope a long change leaves in the callback queue when it ends.
  static json completion() {
    for (int i = 0; i < 1000; ++i) {
      if (auto text = callbackResultQueue.try_pop()) return json::parse(*text);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  json state(const std::string& item) { return result_of(request("state?item=" + item)); }

  ScriptWorkdir work_;
};

// --- dispatch ---------------------------------------------------------------

TEST_F(LockdownTest, UnknownWordsAnswerNotFoundInsideTheEnvelope) {
  // The words check that the lookup is exact: "State" differs in case, "statex" only begins with a
  // known word, and "" comes from a URI that ends in a slash.
  for (std::string word : {"State", "reboot", "", "statex"}) {
    SCOPED_TRACE(word);
    json answer = library().command(request(word));
    EXPECT_EQ(answer, json::parse(R"({"URI":"api/v1/lockdown/)" + word +
                                  R"(","result":{"errmsg":"NOT_FOUND","status":404},"sessionid":"s-1"})"));
  }
  EXPECT_TRUE(work_.calls().empty());
}

TEST_F(LockdownTest, AnswerEnvelopeIsCompactSortedAndOmitsMethod) {
  // Compared as text, since comparing parsed JSON would hide added spaces and a changed member
  // order. The request lists its members in another order to show that the answer sorts them.
  std::string text = library().DoCommand(R"({"sessionid":"abc","method":"GET","URI":"api/v1/lockdown/nothing"})");
  EXPECT_EQ(text, R"({"URI":"api/v1/lockdown/nothing","result":{"errmsg":"NOT_FOUND","status":404},"sessionid":"abc"})");
}

TEST_F(LockdownTest, FunctionListAliasNamesTheCommand) {
  // The alias holds a query on purpose: it is matched against the whole last component before the
  // "?" cut, which would leave "logon", a word that is in no table.
  library().Initialize(R"({"functionList":{"automaticlogon":{"cmd":"logon?x=1"},"state":{"cmd":"other"}}})");
  // As in the agent, a library initialised later replaces the shared entry.
  pluginConfig = json{{"pluginName", "toolbench"}, {"functionList", json::object()}};
  // Switching logon off counts as done when the read-back says "NoSet", so this output is what
  // turns the answer into 200.
  work_.set_output("get_AutoLogon_User.sh", "NoSet\n");
  json answer = result_of(request("logon?x=1", {{"state", false}, {"user", "ann"}}));
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(work_.wait_for_call("./scripts/AutoLogon_OFF.sh").size(), 1u);
}

TEST_F(LockdownTest, MalformedRequestsAnswerBadRequestAndRunNothing) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The first four rows are refused in answer_request before a command is chosen. The others name
  // a known command and are refused inside its handler. The NUL row gives the length 3 explicitly,
  // because a plain literal would end at "a".
  const Case cases[] = {
      {"not JSON", "state?item=all"},
      {"array", "[1,2]"},
      {"no URI", R"({"sessionid":"s","param":{}})"},
      {"URI not a string", R"({"URI":7,"sessionid":"s"})"},
      {"no param", R"({"URI":"api/v1/lockdown/automaticlogon","sessionid":"s"})"},
      {"state not boolean", request("automaticlogon", {{"state", "true"}, {"user", "a"}}).dump()},
      {"user missing", request("automaticlogon", {{"state", true}}).dump()},
      {"countdown as text", request("bootoption", {{"bootlogo", {{"state", true}}},
                                                   {"lockscreen", {{"state", true}}},
                                                   {"bsdr", {{"state", true}, {"countdown", "5"}}}}).dump()},
      {"shell settings missing", request("shelllauncher", {{"state", true}}).dump()},
      {"mode fractional", request("shelllauncher", {{"state", true},
                                                    {"settings", {{"user1", {{"app", "a"}, {"breakoutkey", "k"},
                                                                              {"action", 0}, {"mode", 1.5}}}}}}).dump()},
      {"breakout key number", request("keyboardfilter", {{"breakoutkey", 5}}).dump()},
      {"keys not an object", request("keyboardfilter", {{"predefinedkey", "all"}}).dump()},
      {"user with NUL", request("automaticlogon", {{"state", true}, {"user", std::string("a\0b", 3)}}).dump()},
      {"filter state missing", request("unifiedwritefilter", {{"diskprotection", {}}}).dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json answer = json::parse(library().DoCommand(c.text));
    EXPECT_EQ(answer["result"]["status"], 400);
    EXPECT_TRUE(answer["result"]["errmsg"].is_string());
  }
  // In the "countdown as text" row the bootlogo and lockscreen parts are valid, so an empty log
  // also shows that the handler checks the whole request before it runs its first script.
  EXPECT_TRUE(work_.calls().empty());
}

// --- state ------------------------------------------------------------------

TEST_F(LockdownTest, AllItemsDependOnTheMachineKind) {
  // A missing item, an empty one and "all" ask for the same thing. On aarch64 the answer shrinks
  // to automatic logon and boot options.
  struct Case {
    const char* machine;
    const char* query;
    std::vector<std::string> members;
  };
  const std::vector<std::string> five = {"automaticlogon", "bootoption", "keyboardfilter", "shelllauncher",
                                         "unifiedwritefilter"};
  const Case cases[] = {{"x86_64", "state?item=all", five},
                        {"x86_64", "state", five},
                        {"aarch64", "state?item=all", {"automaticlogon", "bootoption"}},
                        {"aarch64", "state?item=", {"automaticlogon", "bootoption"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.query);
    set_machine(c.machine);
    json result = result_of(request(c.query));
    // JSON objects iterate in key order, so the expected names have to be listed alphabetically.
    std::vector<std::string> members;
    for (const auto& [key, value] : result.items()) members.push_back(key);
    EXPECT_EQ(members, c.members);
  }
}

TEST_F(LockdownTest, AutomaticLogonState) {
  struct Case {
    const char* logon;
    const char* list;
    json expected;
  };
  // "NoSet" means off, and the user then falls back to the output of get_User.sh, "ann". Empty
  // output is not "NoSet", so it reads as on with an empty user. The list is cut at each single
  // space: "ann bob " gives a third, empty name, and "a  b" has an empty one in the middle.
  const Case cases[] = {
      {"bob\n", "ann bob\n", {{"state", true}, {"user", "bob"}, {"userlist", {"ann", "bob"}}}},
      {"NoSet\n", "ann bob \n", {{"state", false}, {"user", "ann"}, {"userlist", {"ann", "bob", ""}}}},
      {"", "", {{"state", true}, {"user", ""}, {"userlist", {""}}}},
      {"NoSet", "a  b", {{"state", false}, {"user", "ann"}, {"userlist", {"a", "", "b"}}}},
  };
  work_.set_output("get_User.sh", "ann\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    work_.set_output("get_AutoLogon_User.sh", c.logon);
    work_.set_output("get_User_list.sh", c.list);
    EXPECT_EQ(state("automaticlogon"), json({{"automaticlogon", c.expected}}));
  }
}

// The two keys differ in the shape of "desc", an object and a string, to show that it is passed
// through as it stands while "keycode" is computed from the script output.
TEST_F(LockdownTest, KeyboardFilterStateConvertsEachBinding) {
  work_.write_file("scripts/predefinedkey_list.json",
                   R"({"logout":{"group":"org.gnome.settings-daemon.plugins.media-keys","desc":{"en":"Log out"}},
                       "terminal":{"group":"g2","desc":"Terminal"}})");
  work_.write_file("scripts/breakoutkey.json", R"({"breakoutkey":"Control+Alt+b"})");
  // The stored text "Disable" is reported as an empty breakoutkey_filter, not as the word itself.
  work_.write_file("scripts/shelllauncher_info.json", R"({"breakoutkey":"Disable"})");
  // In the second row the brackets, quotes and "<" are dropped and each ">" turns into "+", giving
  // "Primary+Alt+t, Super+Return"; the comma and space between two bindings stay. "@as" anywhere
  // in the text means disabled, even inside a key name as in "['x@asy']".
  const std::pair<const char*, const char*> bindings[] = {
      {"['<Control><Alt>Delete']\n", "Control+Alt+Delete"},
      {"['<Primary><Alt>t', '<Super>Return']", "Primary+Alt+t, Super+Return"},
      {"@as []\n", "disable"},
      {"['x@asy']", "disable"},
      {"", ""},
  };
  for (const auto& [binding, shortcut] : bindings) {
    SCOPED_TRACE(binding);
    work_.set_output("predefinedkey_get.sh", binding);
    json expected = {{"predefinedkey",
                      {{"logout", {{"desc", {{"en", "Log out"}}}, {"keycode", shortcut}}},
                       {"terminal", {{"desc", "Terminal"}, {"keycode", shortcut}}}}},
                     {"breakoutkey", "Control+Alt+b"},
                     {"breakoutkey_filter", ""},
                     {"bypassadmin", true}};
    EXPECT_EQ(state("keyboardfilter"), json({{"keyboardfilter", expected}}));
  }
  std::vector<ScriptCall> gets = work_.wait_for_call("./scripts/predefinedkey_get.sh");
  // Each round reads both keys, so the log holds more than one pair. The last record must belong
  // to "terminal", the later name in key order, and carry its group as second argument. ASSERT
  // stops here because back() needs an element.
  ASSERT_GE(gets.size(), 2u);
  EXPECT_EQ(gets.back(), (ScriptCall{"sudo -u kiosk", "./scripts/predefinedkey_get.sh", {"terminal", "g2"}}));
}

TEST_F(LockdownTest, KeyboardFilterStateWithoutFiles) {
  // A missing file shows up as null members, not as absent ones, so a reader of the answer finds
  // the same four names either way.
  json expected = {{"predefinedkey", nullptr}, {"breakoutkey", nullptr}, {"breakoutkey_filter", nullptr},
                   {"bypassadmin", true}};
  EXPECT_EQ(state("keyboardfilter"), json({{"keyboardfilter", expected}}));
}

TEST_F(LockdownTest, WriteFilterState) {
  work_.set_output("overlayroot_state.sh", "true\n");
  work_.set_output("get_memSize_half.sh", "3968\n");
  work_.set_output("get_DiskRoot.sh", "mmcblk0\n");
  json expected = json::parse(R"({"unifiedwritefilter":{"diskprotection":{"mmcblk0":true},"diskwritefilter":{
      "settings":{"disk":{"max":"0","min":"0","size":"0","state":false},
                  "exclusion":{"file":"[]","registry":"[]"},
                  "memory":{"max":"3968","min":"3968","size":"3968","state":true}},
      "state":true},"sync":{"progress":100}}})");
  EXPECT_EQ(state("unifiedwritefilter"), expected);
  work_.set_output("overlayroot_state.sh", "");
  EXPECT_EQ(state("unifiedwritefilter")["unifiedwritefilter"]["diskwritefilter"]["state"], false);
  // A board whose boot chain cannot run it: off, with the reason the page greys out with.
  const char* why = "the write filter needs an initramfs, and this device boots (u-boot) without one";
  work_.set_output("overlayroot_state.sh", std::string(why) + "\n");
  json filter = state("unifiedwritefilter")["unifiedwritefilter"]["diskwritefilter"];
  EXPECT_EQ(filter["state"], false);
  EXPECT_EQ(filter["errmsg"], why);
  work_.set_output("overlayroot_state.sh", "false\n");
  EXPECT_FALSE(state("unifiedwritefilter")["unifiedwritefilter"]["diskwritefilter"].contains("errmsg"));
}

TEST_F(LockdownTest, BootOptionStateOnOtherMachines) {
  struct Case {
    const char* bsdr;
    const char* countdown;
    json bsdr_state;
  };
  const Case cases[] = {
      {"0", "30\n", {{"countdown", 30}, {"need_reboot", false}, {"state", false}}},
      {"1\n", "15abc", {{"countdown", 15}, {"need_reboot", false}, {"state", true}}},
      {"2", "abc", {{"countdown", 0}, {"need_reboot", true}, {"state", false}}},
      {"3", "", {{"countdown", 0}}},
      {"", "-4", {{"countdown", 0}}},
  };
  work_.set_output("bootLogo_state.sh", "true\n");
  work_.set_output("lockScreen_state.sh", "false\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bsdr);
    work_.set_output("get_bsdr_state.sh", c.bsdr);
    work_.set_output("get_bsdr_countdown.sh", c.countdown);
    json expected = {{"bootlogo", {{"state", true}}}, {"bsdr", c.bsdr_state}, {"lockscreen", {{"state", false}}}};
    EXPECT_EQ(state("bootoption"), json({{"bootoption", expected}}));
  }
  std::vector<ScriptCall> counts = work_.wait_for_call("./scripts/get_bsdr_countdown.sh");
  EXPECT_EQ(counts.front().via, "sudo -u kiosk");
  work_.set_output("bootLogo_state.sh", "no boot splash (plymouth) on this device\n");
  EXPECT_EQ(state("bootoption")["bootoption"]["bootlogo"],
            json({{"errmsg", "no boot splash (plymouth) on this device"}, {"state", false}}));
}

TEST_F(LockdownTest, BootLogoStateOnArmNeedsMoreThanTenCharacters) {
  set_machine("aarch64");
  const std::pair<std::string, json> cases[] = {
      {"0123456789", {{"logo", {{"image", ""}}}, {"state", false}}},
      {"/boot/a.png", {{"logo", {{"image", "/boot/a.png"}}}, {"state", true}}},
      {"data:image/png;base64,iVBORw0KGgo=", {{"logo", {{"image", "data:image/png;base64,iVBORw0KGgo="}}}, {"state", true}}},
      {"no boot splash (plymouth) on this device",
       {{"errmsg", "no boot splash (plymouth) on this device"}, {"logo", {{"image", ""}}}, {"state", false}}},
  };
  for (const auto& [output, bootlogo] : cases) {
    SCOPED_TRACE(output);
    work_.set_output("bootLogo_state.sh", output + "\n");
    EXPECT_EQ(state("bootoption"), json({{"bootoption", {{"bootlogo", bootlogo}}}}));
  }
  EXPECT_EQ(work_.calls().back().via, "sudo");
}

TEST_F(LockdownTest, ShellLauncherState) {
  // The line breaks are removed and the commas kept, so the two output lines join into
  // "firefox,chromium".
  work_.set_output("get_snap_list.sh", "firefox,\nchromium\n");
  // The two files swap roles compared with the keyboard filter state: here shelllauncher_info.json
  // supplies "breakoutkey" and breakoutkey.json supplies "breakoutkey_filter".
  work_.write_file("scripts/shelllauncher_info.json", R"({"breakoutkey":"Control+q"})");
  work_.write_file("scripts/breakoutkey.json", R"({"breakoutkey":"Control+b"})");
  json expected = json::parse(R"({"shelllauncher":{"settings":{"user1":{"action":0,"app":"firefox,chromium",
      "breakoutkey":"Control+q","breakoutkey_filter":"Control+b","uac":{"state":true}}}}})");
  EXPECT_EQ(state("shelllauncher"), expected);
}

TEST_F(LockdownTest, OperatorCopiesInTheStateFoldersWinOverTheShippedDefaults) {
  work_.set_output("get_snap_list.sh", "firefox\n");
  work_.write_file("scripts/shelllauncher_info.json", R"({"breakoutkey":"Disable"})");
  work_.write_file("scripts/breakoutkey.json", R"({"breakoutkey":"Disable"})");
  work_.write_file("root/etc/kestrum/shelllauncher_info.json", R"({"breakoutkey":"F9"})");
  setenv("KESTRUM_SYSROOT", (std::filesystem::current_path() / "root").c_str(), 1);
  json user = state("shelllauncher")["shelllauncher"]["settings"]["user1"];
  unsetenv("KESTRUM_SYSROOT");
  EXPECT_EQ(user["breakoutkey"], "F9");
  EXPECT_EQ(user["breakoutkey_filter"], "");
}

TEST_F(LockdownTest, StateTooLargeForItsBufferAnswersError) {
  // The 990 letters together with the JSON around them no longer fit the item's buffer. The error
  // must replace the whole answer, also for "all", where one oversized item fails the request
  // instead of being left out.
  work_.set_output("get_snap_list.sh", std::string(990, 'a'));
  json result = state("shelllauncher");
  EXPECT_EQ(result["status"], 500);
  EXPECT_EQ(state("all")["status"], 500);
}

// --- keyboard filter --------------------------------------------------------

TEST_F(LockdownTest, InitializeStoresTheRefreshedListThroughStandardInput) {
  // The name is legal JSON but holds two command substitutions. It travels as a script argument
  // and inside the list on standard input, and expansion in either place would create a file that
  // the last two checks look for.
  const std::string hostile = "k$(touch pwned)`touch pwned2`";
  work_.write_file("scripts/predefinedkey_list.json",
                   json({{"screensaver", {{"group", "g1"}, {"default_keycode", "['<Super>l']"}, {"desc", "Lock"}}},
                         {hostile, {{"group", "g'2"}, {"default_keycode", "[]"}, {"desc", "$HOME"}}}})
                       .dump());
  work_.set_output("predefinedkey_get.sh", "['<Super>l']\n");
  library().Initialize("{}");

  // Each entry keeps its members and gains "customized_keycode", here the same text for both keys
  // as the script has one answer. Its trailing newline must be gone from the stored value.
  json expected = {{"screensaver",
                    {{"group", "g1"}, {"default_keycode", "['<Super>l']"}, {"desc", "Lock"},
                     {"customized_keycode", "['<Super>l']"}}},
                   {hostile,
                    {{"group", "g'2"}, {"default_keycode", "[]"}, {"desc", "$HOME"},
                     {"customized_keycode", "['<Super>l']"}}}};
  // No waiting is needed: the refresh closes its pipe with pclose, which returns after the command
  // has ended, so the text is complete once Initialize is back.
  EXPECT_EQ(work_.read_file("stdin/predefinedkey_list_update.sh"), expected.dump(4) + "\n");
  std::vector<ScriptCall> gets = work_.wait_for_call("./scripts/predefinedkey_get.sh");
  // Exactly two, because the Initialize in SetUp ran before the list file existed and read no
  // bindings.
  ASSERT_EQ(gets.size(), 2u);
  // The get calls run side by side: their records come in either order.
  EXPECT_TRUE(gets[0].args == (std::vector<std::string>{hostile, "g'2"}) ||
              gets[1].args == (std::vector<std::string>{hostile, "g'2"}));
  EXPECT_EQ(work_.wait_for_call("./scripts/predefinedkey_list_update.sh")[0].via, "sudo");
  EXPECT_FALSE(work_.exists("pwned"));
  EXPECT_FALSE(work_.exists("pwned2"));
}

// The keys' bindings are read side by side; each lands on its own key.
TEST_F(LockdownTest, InitializeKeepsEachKeysOwnBinding) {
  json list = json::object();
  // Twelve keys make slot and number differ: names sort as key0, key1, key10, key11, key2, so slot
  // 2 belongs to key10. A binding stored under the wrong index would show up in the comparison.
  for (int i = 0; i < 12; ++i) {
    const std::string key = "key" + std::to_string(i);
    list[key] = {{"group", "g" + std::to_string(i)}, {"default_keycode", "[]"}};
    work_.set_output("predefinedkey_get.sh@" + key, "['<Super>" + std::to_string(i) + "']\n");
  }
  // An entry that is not an object must come back unchanged and cause no script call, which is why
  // 12 gets are expected for 13 members.
  list["plain"] = "not an entry";
  work_.write_file("scripts/predefinedkey_list.json", list.dump());
  library().Initialize("{}");

  json expected = list;
  for (int i = 0; i < 12; ++i)
    expected["key" + std::to_string(i)]["customized_keycode"] = "['<Super>" + std::to_string(i) + "']";
  EXPECT_EQ(work_.read_file("stdin/predefinedkey_list_update.sh"), expected.dump(4) + "\n");
  EXPECT_EQ(work_.wait_for_call("./scripts/predefinedkey_get.sh").size(), 12u);
}

// A binding that cannot be read (the script printed nothing) never replaces
// the remembered one: the filter would restore an empty key later.
TEST_F(LockdownTest, InitializeKeepsTheRememberedBindingOfAKeyThatCouldNotBeRead) {
  json list = {{"read", {{"group", "g"}, {"customized_keycode", "['<Super>r']"}}},
               {"unread", {{"group", "g"}, {"customized_keycode", "['<Super>u']"}}}};
  work_.write_file("scripts/predefinedkey_list.json", list.dump());
  work_.set_output("predefinedkey_get.sh@read", "['<Super>n']\n");
  work_.set_output("predefinedkey_get.sh@unread", "", 1);
  library().Initialize("{}");
  json expected = list;
  expected["read"]["customized_keycode"] = "['<Super>n']";
  EXPECT_EQ(work_.read_file("stdin/predefinedkey_list_update.sh"), expected.dump(4) + "\n");
}

TEST_F(LockdownTest, InitializeLeavesAnUnreadableListAlone) {
  for (const char* content : {"", "{", "not json"}) {
    SCOPED_TRACE(content);
    // The empty content stands for a missing file: nothing is written in that round. The other two
    // rounds leave a file that cannot be parsed, and neither may reach the update script.
    if (*content) work_.write_file("scripts/predefinedkey_list.json", content);
    library().Initialize("{}");
  }
  EXPECT_TRUE(work_.calls().empty());
}

TEST_F(LockdownTest, KeyActionsBlockRestoreOrSkip) {
  work_.write_file("scripts/predefinedkey_list.json", R"({
      "a":{"group":"ga","customized_keycode":"['<Alt>a']","default_keycode":"['<Super>a']"},
      "b":{"group":"gb","customized_keycode":"['<Alt>b']","default_keycode":"['<Super>b']"},
      "c":{"group":"gc","customized_keycode":"@as []","default_keycode":"['<Super>c']"},
      "d":{"group":"gd","customized_keycode":"['<Alt>d']"}})");
  // "a" is cleared with "[]" and "b" gets its remembered binding back. The remembered binding of
  // "c" is an empty list, so its default is used. "d" has an action that is neither word and "zz"
  // is not in the list, so neither runs a script.
  json keys = {{"a", "disable"}, {"b", "enable"}, {"c", "enable"}, {"d", "Blocked"}, {"zz", "disable"}};
  json answer = result_of(request("keyboardfilter", {{"predefinedkey", keys}, {"breakoutkey", "Control+x"}}));
  EXPECT_EQ(answer, json({{"status", 200}}));
  const std::string set = "./scripts/predefinedkey_set.sh";
  // The whole log is compared, so calls beyond these three fail the test; they follow the name
  // order of the request object.
  EXPECT_EQ(work_.calls(), (std::vector<ScriptCall>{{"sudo -u kiosk", set, {"a", "[]", "ga"}},
                                                     {"sudo -u kiosk", set, {"b", "['<Alt>b']", "gb"}},
                                                     {"sudo -u kiosk", set, {"c", "['<Super>c']", "gc"}}}));

  // The keys-and-breakout request above set no breakout key: the only one recorded is this one.
  EXPECT_EQ(result_of(request("keyboardfilter", {{"breakoutkey", "Control+y"}})), json({{"status", 200}}));
  // The breakout script is started in the background and may still be running when the answer
  // arrives, so the log has to be polled.
  std::vector<ScriptCall> breakout = work_.wait_for_call("./scripts/breakoutkey_set.sh");
  EXPECT_EQ(breakout, (std::vector<ScriptCall>{{"sudo", "./scripts/breakoutkey_set.sh", {"Control+y"}}}));

  // A request with neither member changes nothing and still answers 200.
  EXPECT_EQ(result_of(request("keyboardfilter")), json({{"status", 200}}));
}

// --- settings ---------------------------------------------------------------

TEST_F(LockdownTest, WriteFilterBranches) {
  struct Case {
    const char* name;
    json filter;
    bool protect;
    std::vector<ScriptCall> runs;
    bool memory_only_note;
  };
  const std::string disable = "./scripts/overlayroot_disable.sh", enable = "./scripts/overlayroot_enable.sh";
  json memory_on = {{"memory", {{"state", true}, {"size", 2048}}}};
  const Case cases[] = {
      {"filter off", {{"state", false}, {"settings", memory_on}}, true, {{"sudo", disable, {}}}, false},
      {"root not protected", {{"state", true}, {"settings", memory_on}}, false, {{"sudo", disable, {}}}, false},
      {"memory overlay", {{"state", true}, {"settings", memory_on}}, true, {{"sudo", enable, {"2048"}}}, false},
      {"memory off", {{"state", true}, {"settings", {{"memory", {{"state", false}, {"size", 1}}}}}}, true, {}, false},
      {"disk only", {{"state", true}, {"settings", {{"disk", {{"state", true}}}}}}, true, {}, true},
  };
  work_.set_output("get_DiskRoot.sh", "sda\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("calls.log");
    testing::internal::CaptureStdout();
    json req = request("unifiedwritefilter", {{"diskwritefilter", c.filter}, {"diskprotection", {{"sda", c.protect}}}});
    json answer = result_of(req);
    std::string printed = testing::internal::GetCapturedStdout();
    // A script to run is a long change: 202 now, the outcome in the callback queue.
    if (c.runs.empty()) {
      EXPECT_EQ(answer, json({{"status", 200}}));
    } else {
      EXPECT_EQ(answer, json({{"status", 202}}));
      EXPECT_EQ(completion(), json({{"URI", req["URI"]}, {"result", {{"status", 200}}}, {"sessionid", "s-1"}}));
    }
    std::vector<ScriptCall> runs = work_.calls();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().path, "./scripts/get_DiskRoot.sh");
    EXPECT_EQ(std::vector<ScriptCall>(runs.begin() + 1, runs.end()), c.runs);
    EXPECT_EQ(printed.find("Unifiedwritefilter only support memory\n") != std::string::npos, c.memory_only_note);
  }
}

TEST_F(LockdownTest, AutomaticLogonConfirmsByReadingBack) {
  struct Case {
    bool state;
    const char* after;
    int status;
  };
  // Success depends on what is read back, not on the change script. Switching on needs the
  // requested name, so "NoSet" is a 500; switching off needs "NoSet", so a remaining "ann" is a
  // 500.
  const Case cases[] = {{true, "ann\n", 200}, {true, "NoSet\n", 500}, {false, "NoSet\n", 200}, {false, "ann", 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + c.after);
    std::filesystem::remove("calls.log");
    work_.set_output("get_AutoLogon_User.sh", c.after);
    json answer = result_of(request("automaticlogon", {{"state", c.state}, {"user", "ann"}}));
    // The requested state and user are echoed even when the change did not take, so a caller has
    // to look at "status".
    EXPECT_EQ(answer, json({{"automaticlogon", {{"state", c.state}, {"user", "ann"}}}, {"status", c.status}}));
    ScriptCall change = c.state ? ScriptCall{"sudo", "./scripts/AutoLogon_ON.sh", {"ann"}}
                                : ScriptCall{"sudo", "./scripts/AutoLogon_OFF.sh", {}};
    // The order matters: a read-back ahead of the change would report the old user. The OFF script
    // takes no name, and the reader runs without sudo.
    EXPECT_EQ(work_.calls(), (std::vector<ScriptCall>{change, {"direct", "./scripts/get_AutoLogon_User.sh", {}}}));
  }
}

TEST_F(LockdownTest, BootOptionsOnOtherMachinesRunThreeScripts) {
  json param = {{"bootlogo", {{"state", true}}}, {"lockscreen", {{"state", false}}},
                {"bsdr", {{"state", true}, {"countdown", 45}}}};
  EXPECT_EQ(result_of(request("bootoption", param)), json({{"status", 200}}));
  // Booleans reach the scripts as "1" and "0", and the number 45 as text. The first two run as
  // root, the last as the desktop user.
  EXPECT_EQ(work_.calls(), (std::vector<ScriptCall>{{"sudo", "./scripts/bootLogo_set.sh", {"1"}},
                                                     {"sudo", "./scripts/lockScreen_set.sh", {"0"}},
                                                     {"sudo -u kiosk", "./scripts/bsdr_set.sh", {"1", "45"}}}));
}

TEST_F(LockdownTest, BootLogoOnArmReportsTheScriptAnswer) {
  set_machine("aarch64");
  // Only the output "true" means success. Other text is handed on, without its newline, as
  // "errMsg", a different spelling from the "errmsg" of dispatch errors; silence is a failure with
  // an empty message.
  const std::pair<const char*, json> cases[] = {
      {"true\n", {{"status", 200}}},
      {"invalid logo\n", {{"errMsg", "invalid logo"}, {"status", 500}}},
      {"", {{"errMsg", ""}, {"status", 500}}},
  };
  for (const auto& [output, expected] : cases) {
    SCOPED_TRACE(output);
    std::filesystem::remove("calls.log");
    work_.set_output("bootLogo_set.sh", output);
    EXPECT_EQ(result_of(request("bootoption", {{"bootlogo", {{"state", false}, {"path", "/home/k/logo.png"}}}})),
              expected);
    EXPECT_EQ(work_.calls(),
              (std::vector<ScriptCall>{{"sudo", "./scripts/bootLogo_set.sh", {"0", "/home/k/logo.png"}}}));
  }
}

TEST_F(LockdownTest, ShellLauncherOffEndsTheKioskWithOrWithoutSettings) {
  json settings = {{"user1", {{"app", "firefox"}, {"breakoutkey", "Control+q"}, {"action", 2}, {"mode", 1}}}};
  const std::vector<ScriptCall> stop = {{"sudo", "./scripts/shelllauncher_stop.sh", {}}};
  for (const json& param : {json{{"state", false}, {"settings", settings}}, json{{"state", false}}}) {
    SCOPED_TRACE(param.dump());
    std::filesystem::remove("calls.log");
    EXPECT_EQ(result_of(request("shelllauncher", param)), json({{"status", 200}}));
    EXPECT_EQ(work_.calls(), stop);
  }
  // A kiosk that could not be ended is not reported as ended.
  std::filesystem::remove("calls.log");
  work_.set_output("shelllauncher_stop.sh", "", 1);
  EXPECT_EQ(result_of(request("shelllauncher", {{"state", false}})), json({{"status", 500}}));
}

TEST_F(LockdownTest, ShellLauncherStartsWhenOnAndReportsARefusal) {
  json settings = {{"user1", {{"app", "firefox"}, {"breakoutkey", "Control+q"}, {"action", 2}, {"mode", 1}}}};

  EXPECT_EQ(result_of(request("shelllauncher", {{"state", true}, {"settings", settings}})), json({{"status", 200}}));
  EXPECT_EQ(work_.wait_for_call("./scripts/shelllauncher_breakoutkey.sh"),
            (std::vector<ScriptCall>{{"sudo", "./scripts/shelllauncher_breakoutkey.sh", {"1", "Control+q"}}}));
  EXPECT_EQ(work_.wait_for_call("./scripts/shelllauncher_start.sh"),
            (std::vector<ScriptCall>{{"sudo", "./scripts/shelllauncher_start.sh", {"firefox", "2", "1"}}}));

  // A refused application is a failure, and its breakout key is not recorded.
  std::filesystem::remove("calls.log");
  work_.set_output("shelllauncher_start.sh", "", 2);
  EXPECT_EQ(result_of(request("shelllauncher", {{"state", true}, {"settings", settings}})), json({{"status", 500}}));
  EXPECT_EQ(work_.calls(),
            (std::vector<ScriptCall>{{"sudo", "./scripts/shelllauncher_start.sh", {"firefox", "2", "1"}}}));
}

// --- hostile values ----------------------------------------------------------

// Every request value reaches its script as exactly one argument, unchanged.
TEST_F(LockdownTest, HostileValuesReachScriptsUnchanged) {
  // Each value breaks a different kind of careless quoting: a closing quote, substitutions,
  // repeated spaces, a line break, a glob, texts that look like options, a variable, non-ASCII
  // bytes. The empty one must arrive as an empty argument and not vanish.
  const std::string values[] = {
      "'; touch pwned; '", "$(touch pwned)", "`touch pwned`", "a b  c", "line1\nline2", "\"dq\" \\", "*",
      "-n", "--help", "", "$SUDO_USER", "ünï©ødé", "'", "x'\\''y", "; rm -rf . #", "|| touch pwned &",
  };
  // On this machine the boot logo script receives a path, which gives one more request value to
  // follow to its script.
  set_machine("aarch64");
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    std::filesystem::remove("calls.log");
    // The value is key name, group and remembered binding at once, so one "enable" call carries it
    // in all three arguments; "disable" would send "[]" in place of the binding.
    work_.write_file("scripts/predefinedkey_list.json",
                     json({{value, {{"group", value}, {"customized_keycode", value}}}}).dump());
    json settings = {{"user1", {{"app", value}, {"breakoutkey", value}, {"action", 0}, {"mode", 0}}}};
    result_of(request("automaticlogon", {{"state", true}, {"user", value}}));
    result_of(request("bootoption", {{"bootlogo", {{"state", true}, {"path", value}}}}));
    result_of(request("shelllauncher", {{"state", true}, {"settings", settings}}));
    result_of(request("keyboardfilter", {{"predefinedkey", {{value, "enable"}}}}));
    result_of(request("keyboardfilter", {{"breakoutkey", value}}));

    // Polls, because some of the scripts run in the background. The placeholder makes a missing
    // run fail as a readable difference, where front() on an empty vector would be undefined.
    auto args_of = [&](const std::string& path) {
      std::vector<ScriptCall> runs = work_.wait_for_call(path);
      return runs.empty() ? std::vector<std::string>{"<not run>"} : runs.front().args;
    };
    using Args = std::vector<std::string>;
    EXPECT_EQ(args_of("./scripts/AutoLogon_ON.sh"), Args{value});
    EXPECT_EQ(args_of("./scripts/bootLogo_set.sh"), (Args{"1", value}));
    EXPECT_EQ(args_of("./scripts/shelllauncher_start.sh"), (Args{value, "0", "0"}));
    EXPECT_EQ(args_of("./scripts/shelllauncher_breakoutkey.sh"), (Args{"0", value}));
    EXPECT_EQ(args_of("./scripts/predefinedkey_set.sh"), (Args{value, value, value}));
    EXPECT_EQ(args_of("./scripts/breakoutkey_set.sh"), Args{value});
    // Arguments can look right although a substitution also ran, so the file it would have created
    // is checked separately.
    EXPECT_FALSE(work_.exists("pwned"));
  }
}

}  // namespace
