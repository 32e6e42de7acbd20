// Device control and touch control: the order of the usbguard scripts and the
// status each path answers with.
#include "osrefine_host.h"

namespace osrefine_test {
namespace {

using DeviceControl = OsRefineTest;
using Lines = std::vector<std::string>;

// One case lifts the restriction with touch allowed, the other narrows it with touch blocked.
// Together they cover both branches of apply_restriction and both of its callers.
TEST_F(DeviceControl, RestrictionPathsKeepTheTouchRule) {
  struct Case {
    json param;
    // What get_touch_state.sh prints; it decides whether the add_touch_rules.sh line below ends in
    // allow or block.
    const char* touch;
    // The full sequence in order, so an extra, missing or moved script fails the case.
    Lines lines;
  } cases[] = {
      {{{"currentdevices", {{"state", false}}}}, "true",
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/get_touch_state.sh",
        "sudo ./scripts/currentdevices_OFF.sh", "sudo ./scripts/add_touch_rules.sh allow",
        "sudo ./scripts/usbguard_restart.sh", "sudo ./scripts/usbguard_status.sh"}},
      {{{"currentdevices", {{"state", true}}}, {"whitelist", {{"state", false}}}}, "false",
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/get_touch_state.sh",
        "sudo ./scripts/currentdevices_ON.sh", "sudo ./scripts/add_touch_rules.sh block",
        "sudo ./scripts/usbguard_restart.sh", "sudo ./scripts/usbguard_status.sh"}},
  };
  for (const auto& c : cases) {
    // calls() is compared as a whole list, so each case needs a record of its own scripts alone.
    // Googletest itself calls SetUp just once, before the test body.
    SetUp();
    out("get_touch_state.sh", c.touch);
    // Held at "true" in both cases so that the status stays 200 and the script order is what
    // differs.
    out("usbguard_status.sh", "true");
    EXPECT_EQ(result("api/v1/osrefinement/devicecontrol", c.param), json({{"status", 200}}));
    EXPECT_EQ(calls(), c.lines) << c.param;
  }
}

TEST_F(DeviceControl, AllowListRunsOneScriptPerClassThenOneRestart) {
  out("usbguard_status.sh", "false");
  // A JSON object iterates in key order, which would put Audio first. The Keyboard-first order
  // expected below shows that the handler walks DeviceClasses and not the request's list.
  json list = {{"Keyboard", true}, {"Mouse", true}, {"Wireless_Keyboard_Mouse", false},
               {"Audio", false}, {"Camera", false}, {"USB_Hub", false}, {"Printer", false},
               {"USB_storage", false}};
  json param = {{"currentdevices", {{"state", true}}},
                {"whitelist", {{"state", true}, {"list", list}}}};
  // usbguard not running afterwards: the change is reported as failed.
  EXPECT_EQ(result("api/v1/osrefinement/devicecontrol", param), json({{"status", 500}}));
  // No touch_ID.sh or get_touch_state.sh appears here: the allow-list path does not go through
  // apply_restriction. The restart comes once, after the eighth class script.
  EXPECT_EQ(calls(), (Lines{"sudo ./scripts/whitelist_Keyboard.sh allow",
                            "sudo ./scripts/whitelist_Mouse.sh allow",
                            "sudo ./scripts/whitelist_Wireless_Keyboard_Mouse.sh block",
                            "sudo ./scripts/whitelist_Audio.sh block",
                            "sudo ./scripts/whitelist_Camera.sh block",
                            "sudo ./scripts/whitelist_USB_Hub.sh block",
                            "sudo ./scripts/whitelist_Printer.sh block",
                            "sudo ./scripts/whitelist_USB_storage.sh block",
                            "sudo ./scripts/usbguard_restart.sh",
                            "sudo ./scripts/usbguard_status.sh"}));
}

// The five cases separate the two sources of the status: the gesture script when touch is allowed,
// the touch rule when it is blocked. Rule and gesture outputs are chosen to disagree where that
// tells the sources apart.
TEST_F(DeviceControl, TouchControl) {
  struct Case {
    bool touch;
    bool gesture;
    // Output of add_touch_rules.sh for the argument in use. Both "false" and an empty output count
    // as a failed rule.
    const char* rule_printed;
    const char* gesture_script;
    // Success is "false" for gestures_OFF.sh but "true" for gestures_ON.sh, so the same text means
    // 200 in the first case and 500 in the second.
    const char* gesture_printed;
    int status;
    // The gesture lines hold the user name already filled in, where the handler's command text has
    // $SUDO_USER.
    Lines lines;
  } cases[] = {
      // Touch allowed: the gesture outcome is the answer, even after a failed rule.
      {true, true, "false", "gestures_OFF.sh", "false", 200,
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/add_touch_rules.sh allow",
        "sudo ./scripts/usbguard_restart.sh", "sudo ./scripts/clean_block_rule.sh",
        "sudo ./scripts/usbguard_restart.sh", "sudo -u alice ./scripts/gestures_OFF.sh"}},
      {true, false, "true", "gestures_ON.sh", "false", 500,
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/add_touch_rules.sh allow",
        "sudo ./scripts/usbguard_restart.sh", "sudo -u alice ./scripts/gestures_ON.sh"}},
      {true, false, "true", "gestures_ON.sh", "true", 200,
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/add_touch_rules.sh allow",
        "sudo ./scripts/usbguard_restart.sh", "sudo -u alice ./scripts/gestures_ON.sh"}},
      // Touch blocked: only the block rule decides.
      {false, true, "true", "gestures_ON.sh", "false", 200,
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/add_touch_rules.sh block",
        "sudo ./scripts/usbguard_restart.sh", "sudo -u alice ./scripts/gestures_ON.sh"}},
      {false, false, "", "gestures_ON.sh", "true", 500,
       {"sudo ./scripts/touch_ID.sh", "sudo ./scripts/add_touch_rules.sh block",
        "sudo ./scripts/usbguard_restart.sh", "sudo -u alice ./scripts/gestures_ON.sh"}},
  };
  for (const auto& c : cases) {
    SetUp();
    // The argument is part of the name, so the output belongs to the allow call or to the block
    // call and not to both.
    out(c.touch ? "add_touch_rules.sh.allow" : "add_touch_rules.sh.block", c.rule_printed);
    out(c.gesture_script, c.gesture_printed);
    // Both members are sent even when touch is false, because the handler reads both before it
    // chooses a branch.
    json param = {{"touchcontrol", {{"touch", {{"state", c.touch}}}, {"gesture", {{"state", c.gesture}}}}}};
    EXPECT_EQ(result("api/v1/osrefinement/touchcontrol", param), json({{"status", c.status}})) << param;
    EXPECT_EQ(calls(), c.lines) << param;
  }
}

}  // namespace
}  // namespace osrefine_test
