// Settings that finish within their request: confirmed toggles, self-confirming
// switches, display manager, serial ports, power management and package lookup.
#include "settings.h"

#include <cctype>
#include <cstdio>

#include "common.h"
#include "script_helpers.h"

namespace {

using nlohmann::json;

// Each handler parses its request, runs one or more scripts and writes a JSON result with a status
// into the caller's buffer. Success is judged by the text a script prints, not by its exit code:
// toggles read the state back with a second script, while switches report "true" themselves. Text
// taken from a request passes through shell_quote before it joins a command line. Missing or
// wrongly typed values mostly surface as nlohmann::json exceptions, which these handlers don't
// catch.
int status_of(bool confirmed) { return confirmed ? 200 : 500; }

// Runs the on or off script, then reads the state back.
int confirmed_toggle(bool on, const std::string& on_script, const std::string& off_script,
                     const std::string& state_script) {
  run(on ? on_script : off_script);
  // The printed state must match the requested one exactly, so empty or unexpected output is a
  // failure in both directions.
  return status_of(capture(state_script) == (on ? "true" : "false"));
}

// One script that switches and reports "true" on success.
int self_confirming(const char* trace, const char* request, const std::string& on_script,
                    const std::string& off_script) {
  std::printf("%s\n", trace);
  bool on = paramBool(json::parse(request), "state");
  // Both scripts report success as "true", so switching off also expects "true", not "false".
  return status_of(isTrue(on ? on_script : off_script));
}

bool checkJsonAttr(const json& request, const char* name) {
  // The order matters: operator[] on a const object requires the key to exist, so contains has to
  // come first.
  return request.contains("param") && request["param"].is_object() &&
         request["param"].contains(name);
}

// Always returns 0; the outcome is carried by the status in the buffer.
int write_status(char* buffer, int code) {
  writeResult(buffer, {{"status", code}});
  return 0;
}

}  // namespace

int ProcessNotification(const char* request, char* buffer, void*, void*) {
  bool on = paramBool(json::parse(request), "state");
  // The shell expands $SUDO_USER, so these scripts run as the user who called sudo and not as
  // root.
  return write_status(buffer, confirmed_toggle(on, "sudo -u $SUDO_USER ./scripts/Notification_ON.sh",
                                               "sudo -u $SUDO_USER ./scripts/Notification_OFF.sh",
                                               "sudo -u $SUDO_USER ./scripts/get_Notification_state.sh"));
}

int Processcrashscreen(const char* request, char* buffer, void*, void*) {
  std::printf("start to crashscreen\n");
  // The state sits one level deeper here, under "crashscreen", so paramBool doesn't fit.
  bool on = json::parse(request).at("param").at("crashscreen").at("state").get<bool>();
  return write_status(buffer, confirmed_toggle(on, "sudo ./scripts/crashscreen_ON.sh",
                                               "sudo ./scripts/crashscreen_OFF.sh",
                                               "sudo ./scripts/crashscreen_state.sh"));
}

int Processenergyall(const char* request, char* buffer, void*, void*) {
  // Switching everything off is switching sleep off.
  return write_status(buffer, self_confirming("start to energyall", request,
                                              "sudo ./scripts/set_energyall_mode.sh 1",
                                              "sudo ./scripts/set_energysleep_mode.sh 0"));
}

int Processenergysleep(const char* request, char* buffer, void*, void*) {
  return write_status(buffer, self_confirming("start to energysleep", request,
                                              "sudo ./scripts/set_energysleep_mode.sh 1",
                                              "sudo ./scripts/set_energysleep_mode.sh 0"));
}

int Processenergymode(const char* request, char* buffer, void*, void*) {
  return write_status(buffer, self_confirming("start to energymode", request,
                                              "sudo ./scripts/set_energymode.sh 1",
                                              "sudo ./scripts/set_energymode.sh 0"));
}

int Processhdmionoff(const char* request, char* buffer, void*, void*) {
  return write_status(buffer, self_confirming("start to hdmionoff", request,
                                              "sudo ./scripts/set_hdmionoff_mode.sh 1",
                                              "sudo ./scripts/set_hdmionoff_mode.sh 0"));
}

int Processfaststartup(const char* request, char* buffer, void*, void*) {
  return write_status(buffer, self_confirming("start to faststartup", request,
                                              "sudo ./scripts/set_faststartup_mode.sh 1",
                                              "sudo ./scripts/set_faststartup_mode.sh 0"));
}

int Processdisplaymanager(const char* request, char* buffer, void*, void*) {
  std::printf("start to displaymanager\n");
  json parsed = json::parse(request);
  // Switching off is refused before "display" is read, so a request with state false may leave it
  // null or out.
  if (!paramBool(parsed, "state")) return write_status(buffer, 400);
  std::string display = parsed["param"].at("display").get<std::string>();
  return write_status(buffer,
                      status_of(isTrue("sudo ./scripts/set_display_mode.sh " + shell_quote(display))));
}

int Processuart(const char* request, char* buffer, void*, void*) {
  json parsed = json::parse(request);
  const json& ports = parsed.at("param");
  // items() would also walk an array, with the indices as names, so anything but an object is
  // rejected explicitly.
  if (!ports.is_object()) throw json::type_error::create(302, "param must be an object", &ports);
  std::string modes;
  // Keys are visited in sorted order, whatever order the request used: ttyS1 and ttyS0 give
  // "ttyS0=RS232#ttyS1=RS485#". An empty object gives an empty argument, and the script still
  // runs.
  for (const auto& [name, port] : ports.items())
    modes += name + "=" + port.at("state").get<std::string>() + "#";
  return write_status(buffer, status_of(isTrue("sudo ./scripts/set_uart_mode.sh " + shell_quote(modes))));
}

int Processpowermanager(const char* request, char* buffer, void*, void*) {
  json parsed = json::parse(request);
  std::string mode;
  // A non-empty power mode takes precedence over "cpucore"; an empty one counts as absent and
  // falls through to it.
  if (checkJsonAttr(parsed, "powermode")) mode = parsed["param"]["powermode"].get<std::string>();
  if (!mode.empty()) {
    run("sudo ./scripts/set_power_mode.sh " + shell_quote(mode));
    // The script's output isn't read, so 200 means only that it was run.
    return write_status(buffer, 200);
  }
  if (checkJsonAttr(parsed, "cpucore")) {
    const json& cores = parsed["param"]["cpucore"];
    if (!cores.is_object() || cores.empty()) return write_status(buffer, 400);
    // Only the first core in key order is changed, and the others are ignored: with cpu2 and cpu1
    // in the request, cpu1 is used. The emptiness check above keeps begin() valid.
    auto first = cores.items().begin();
    bool on = first.value().at("state").get<bool>();
    std::string printed = capture("sudo ./scripts/set_cpu_core.sh " + shell_quote(first.key()) +
                                  (on ? " true" : " false"));
    std::printf("%s\n", printed.c_str());
    // Unlike the other switches, a script that doesn't confirm gives 400 here, not 500.
    return write_status(buffer, printed == "true" ? 200 : 400);
  }
  return write_status(buffer, 400);
}

int ProcessPackage(const char* request, char* buffer, void*, void*) {
  json parsed = json::parse(request);
  if (!checkJsonAttr(parsed, "package")) return write_status(buffer, 400);
  std::string name = parsed["param"]["package"].get<std::string>();
  // A package can have many paths, far more than the default 50-byte buffer would hold.
  std::string output =
      capture("sudo ./scripts/get_package_info.sh " + shell_quote(name), 20480);
  json package;  // stays null when no word is taken
  for (const auto& word : blankWords(output)) {
    // Paths collect in a list, while a later version replaces an earlier one. The first word of
    // another kind, including the empty word between two blanks, ends the scan: "/usr/bin/a 1.0
    // 2.0 name /usr/bin/b " gives one path and version 2.0.
    if (!word.empty() && word[0] == '/')
      package["path"].push_back(word);
    else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
      package["version"] = word;
    else
      break;
  }
  // The answer holds exactly one entry, and a package without usable words is reported as [null]
  // with status 200.
  json result = {{"package", json::array({package})}, {"status", 200}};
  writeResult(buffer, result);
  return 0;
}
