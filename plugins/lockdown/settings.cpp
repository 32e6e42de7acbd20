// The setting handlers: write filter, automatic logon, boot options and shell
// launcher. Each reads every request member it needs before it runs a script,
// so a malformed request changes nothing.
#include <iostream>

#include "desktop_user.h"
#include "lockdown.h"
#include "long_change.h"
#include "request_param.h"
#include "results.h"
#include "script.h"

namespace lockdown {

namespace {

// Limits for captured script output, each including the NUL: 20 leaves 19 bytes of text, and
// longer output is cut.
constexpr std::size_t kValueSize = 20;
constexpr std::size_t kUserSize = 50;
constexpr std::size_t kBootLogoSize = 50;

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

int ProcessUnifiedwritefilter(const char* request, char* result) {
  const nlohmann::json doc = nlohmann::json::parse(request);
  const nlohmann::json& param = param_of(doc);
  bool filter_on = param_bool(param, {"diskwritefilter", "state"});
  std::string root = capture("./scripts/get_DiskRoot.sh", kValueSize);

  // The request is read whole first; the scripts (an install and an initrd
  // rebuild) run as a long change.
  std::string command;
  if (!filter_on || !param_bool(param, {"diskprotection", root})) {
    command = "sudo ./scripts/overlayroot_disable.sh";
  } else if (param_at(param, {"diskwritefilter", "settings"}).contains("memory")) {
    if (param_bool(param, {"diskwritefilter", "settings", "memory", "state"})) {
      std::int64_t size = param_int(param, {"diskwritefilter", "settings", "memory", "size"});
      command = command_line("sudo ./scripts/overlayroot_enable.sh", {std::to_string(size)});
    }
  } else {
    std::cout << "Unifiedwritefilter only support memory" << std::endl;
  }
  if (command.empty()) {
    write_result({{"status", 200}}, result);
    return 0;
  }
  writefilter_change.start(request, result, [command] {
    return nlohmann::json{{"status", run_ok(command) ? 200 : 500}};
  });
  return 0;
}

// Switches automatic logon, then reads the setting back to choose the status. `user` is required
// even when switching off, because the reply echoes it.
int ProcessAutomaticLogon(const char* request, char* result) {
  const nlohmann::json doc = nlohmann::json::parse(request);
  const nlohmann::json& param = param_of(doc);
  bool state = param_bool(param, {"state"});
  std::string user = param_string(param, {"user"});

  if (state)
    run(command_line("sudo ./scripts/AutoLogon_ON.sh", {user}));
  else
    run("sudo ./scripts/AutoLogon_OFF.sh");
  char logon[kUserSize] = {};
  getAutologonUser(logon, sizeof logon);
  // "NoSet" is the script's word for no logon user. With state false and "NoSet" both sides are
  // false, giving 200; with state true and "NoSet" they differ, giving 500. The check compares on
  // or off, not the name.
  bool confirmed = (std::string(logon) != "NoSet") == state;
  write_result({{"status", confirmed ? 200 : 500}, {"automaticlogon", {{"state", state}, {"user", user}}}}, result);
  return 0;
}

int ProcessBootoption(const char* request, char* result) {
  const nlohmann::json doc = nlohmann::json::parse(request);
  const nlohmann::json& param = param_of(doc);
  bool logo = param_bool(param, {"bootlogo", "state"});

  if (is_aarch64()) {
    std::string path = param_string(param, {"bootlogo", "path"});
    std::string output = capture(command_line("sudo ./scripts/bootLogo_set.sh", {flag(logo), path}),
                                 kBootLogoSize);
    if (output == "true")
      write_result({{"status", 200}}, result);
    else
      write_result({{"status", 500}, {"errMsg", output}}, result);
    return 0;
  }
  bool lock = param_bool(param, {"lockscreen", "state"});
  bool bsdr = param_bool(param, {"bsdr", "state"});
  std::int64_t countdown = param_int(param, {"bsdr", "countdown"});
  // The countdown is the desktop user's setting: refuse before anything changes.
  kestrum::require_desktop_user();
  run(command_line("sudo ./scripts/bootLogo_set.sh", {flag(logo)}));
  run(command_line("sudo ./scripts/lockScreen_set.sh", {flag(lock)}));
  run(command_line(std::string(kAsDesktopUser) + "./scripts/bsdr_set.sh",
                             {flag(bsdr), std::to_string(countdown)}));
  write_result({{"status", 200}}, result);
  return 0;
}

int ProcessShelllauncher(const char* request, char* result) {
  const nlohmann::json doc = nlohmann::json::parse(request);
  const nlohmann::json& param = param_of(doc);
  bool state = param_bool(param, {"state"});

  // Off ends the kiosk: the session and automatic logon in effect before it
  // come back, so an operator who reaches the device another way (SSH) gets
  // the desktop back without editing files. Its settings are not needed.
  if (!state) {
    bool stopped = run_ok("sudo ./scripts/shelllauncher_stop.sh");
    write_result({{"status", stopped ? 200 : 500}}, result);
    return 0;
  }
  std::string app = param_string(param, {"settings", "user1", "app"});
  std::string key = param_string(param, {"settings", "user1", "breakoutkey"});
  std::string action = std::to_string(param_int(param, {"settings", "user1", "action"}));
  std::string mode = std::to_string(param_int(param, {"settings", "user1", "mode"}));

  // A refused application (a mistyped path, a snap that is not installed) must
  // not read as done: the device would never turn into the kiosk it promised.
  // (It stays within the request: the console reports the refusal from this
  // answer and does not follow a 202 of this page yet.)
  bool started = run_ok(command_line("sudo ./scripts/shelllauncher_start.sh", {app, action, mode}));
  if (started) run_in_background(command_line("sudo ./scripts/shelllauncher_breakoutkey.sh", {mode, key}));
  write_result({{"status", started ? 200 : 500}}, result);
  return 0;
}

}  // namespace lockdown
