// USB device control and touch/gesture control: sequences of usbguard scripts.
#include "device_control.h"

#include <cstdio>

#include "common.h"
#include "desktop_user.h"
#include "script_helpers.h"

namespace {

using nlohmann::json;

// Runs after the rule scripts in each path that changes rules; touch control may need it a second
// time.
const char* const kRestart = "sudo ./scripts/usbguard_restart.sh";

// Lifts or narrows the restriction, keeping the touch screen as it was.
void apply_restriction(const char* restriction_script) {
  // The touch state is read before the restriction script runs and put back afterwards. Reading it
  // later would pick up whatever that script left behind. An output that isTrue does not accept
  // counts as blocked.
  run("sudo ./scripts/touch_ID.sh");
  bool touch_allowed = isTrue("sudo ./scripts/get_touch_state.sh");
  run(restriction_script);
  if (touch_allowed) {
    run("sudo ./scripts/add_touch_rules.sh allow");
  } else {
    std::printf("noting\n");
    run("sudo ./scripts/add_touch_rules.sh block");
  }
  run(kRestart);
  std::printf("No whitelist needs to be set\nClean all whitelist setting\n");
}

// Returns 0 for a 500 as well: the handler's outcome is in the JSON, not in the return value.
int write_status(char* buffer, int code) {
  writeResult(buffer, {{"status", code}});
  return 0;
}

}  // namespace

int ProcessDevicecontrol(const char* request, char* buffer, void*, void*) {
  std::printf("start to devicecontrol\n");
  const json param = json::parse(request).at("param");
  bool restricted = param.at("currentdevices").at("state").get<bool>();
  // The && reads "whitelist" only when the restriction is on, so
  // {"currentdevices":{"state":false}} is a complete request. These reads throw before the first
  // script runs.
  bool allow_list = restricted && param.at("whitelist").at("state").get<bool>();
  if (!restricted) {
    apply_restriction("sudo ./scripts/currentdevices_OFF.sh");
  } else if (!allow_list) {
    apply_restriction("sudo ./scripts/currentdevices_ON.sh");
  } else {
    // Read every class before running anything, so a bad list changes nothing.
    const json& list = param["whitelist"].at("list");
    bool allowed[std::size(DeviceClasses)];
    for (std::size_t i = 0; i < std::size(DeviceClasses); ++i)
      allowed[i] = list.at(DeviceClasses[i]).get<bool>();
    // Class names are part of the script names: "Keyboard" with true runs "sudo
    // ./scripts/whitelist_Keyboard.sh allow". All eight rules are set before the single restart.
    for (std::size_t i = 0; i < std::size(DeviceClasses); ++i)
      run(std::string("sudo ./scripts/whitelist_") + DeviceClasses[i] +
          (allowed[i] ? ".sh allow" : ".sh block"));
    run(kRestart);
  }
  std::printf("Devicecontrol setting success\n");
  // This check alone decides between 200 and 500, whichever branch ran above.
  if (isTrue("sudo ./scripts/usbguard_status.sh")) {
    std::printf("Usbguard is open success\n");
    return write_status(buffer, 200);
  }
  std::printf("Some problem with usbguard that fail to open\nUsbguard is open unsuccess\n");
  return write_status(buffer, 500);
}

int Processtouchcontrol(const char* request, char* buffer, void*, void*) {
  std::printf("start to touchcontrol\n");
  const json control = json::parse(request).at("param").at("touchcontrol");
  bool touch = control.at("touch").at("state").get<bool>();
  bool gesture = control.at("gesture").at("state").get<bool>();
  int status = 500;
  // Both branches end in a desktop-user script: refuse before changing the touch rules.
  kestrum::require_desktop_user();
  run("sudo ./scripts/touch_ID.sh");
  if (touch) {
    bool applied = isTrue("sudo ./scripts/add_touch_rules.sh allow");
    run(kRestart);
    if (!applied) {
      run("sudo ./scripts/clean_block_rule.sh");
      run(kRestart);
    }
    // The gesture outcome is the answer.
    if (gesture)
      status = capture("sudo -u $SUDO_USER ./scripts/gestures_OFF.sh") == "false" ? 200 : 500;
    else
      status = isTrue("sudo -u $SUDO_USER ./scripts/gestures_ON.sh") ? 200 : 500;
  } else {
    bool applied = isTrue("sudo ./scripts/add_touch_rules.sh block");
    run(kRestart);
    run("sudo -u $SUDO_USER ./scripts/gestures_ON.sh");
    status = applied ? 200 : 500;
  }
  return write_status(buffer, status);
}
