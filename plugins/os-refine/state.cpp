// The "state" command: one item, or the listing of everything the platform offers.
#include "state.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>

#include "bounded_jobs.h"
#include "common.h"
#include "desktop_user.h"
#include "device_control.h"
#include "long_settings.h"
#include "platform.h"
#include "realtime.h"
#include "script_helpers.h"

namespace {

using nlohmann::json;


// Whether this is a machine of `arch` whose device tree names `platform`.
bool isArchAndPlatform(const std::string& arch, const std::string& platform) {
  // Only the device tree text is lowered, so `platform` must be passed in lower case:
  // "NVIDIA,p3701-0000" matches "nvidia", but asking for "NVIDIA" would match nothing. An unknown
  // machine or an empty device tree answers false.
  auto machine = kestrum::platform::machine();
  if (!machine || *machine != arch) return false;
  std::string compatible = kestrum::platform::device_tree_compatible();
  boost::algorithm::to_lower(compatible);
  return !compatible.empty() && compatible.find(platform) != std::string::npos;
}

void sync_of(json& item, const std::atomic<int>& progress) {
  // One load serves both members. A second load could see a newer value written by another thread
  // and pair a progress with the wrong info.
  int value = progress.load();
  item["sync"]["progress"] = value;
  item["sync"]["info"] = getProgressInfo(value);
}

void notification(json& result) {
  result["notification"]["state"] = isTrue("sudo -u $SUDO_USER ./scripts/get_Notification_state.sh");
}

void softwareupdate(json& result) {
  result["softwareupdate"]["state"] = isTrue("sudo ./scripts/get_update_state.sh");
  sync_of(result["softwareupdate"], update_sync);
}

// A reader runs its scripts and fills its own part of the answer, the item
// named `item`.
struct Reader {
  template <class Read>
  Reader(Read read, const char* item = "") : read(std::move(read)), item(item) {}
  std::function<void(json&)> read;
  const char* item;
};

// The device control item's scripts, one reader each.
void devicecontrol_readers(std::vector<Reader>& readers) {
  readers.emplace_back([](json& result) {
    result["devicecontrol"]["currentdevices"]["state"] = isTrue("./scripts/get_devices_state.sh");
  }, "devicecontrol");
  readers.emplace_back([](json& result) {
    result["devicecontrol"]["whitelist"]["state"] = isTrue("sudo ./scripts/get_whitelist_state.sh");
  }, "devicecontrol");
  for (const char* device : DeviceClasses)
    readers.emplace_back([device](json& result) {
      result["devicecontrol"]["whitelist"]["list"][device] =
          isTrue(std::string("sudo ./scripts/get_whitelist_") + device + ".sh");
    }, "devicecontrol");
}

void devicecontrol(json& result) {
  std::vector<Reader> readers;
  devicecontrol_readers(readers);
  for (const auto& reader : readers) reader.read(result);
}

void crashscreen(json& result) {
  result["crashscreen"]["state"] = isTrue("sudo ./scripts/crashscreen_state.sh");
}

void touchcontrol(json& result) {
  json& item = result["touchcontrol"];
  item["touch"]["state"] = isTrue("sudo ./scripts/get_touch_state.sh");
  std::string gesture = capture("sudo -u $SUDO_USER ./scripts/extension_state.sh");
  item["gesture"]["state"] = gesture == "true";
  item["gesture"]["need_reboot"] = gesture == "reboot";
  // A desktop that would never load the gesture block says so.
  if (!gesture.empty() && gesture != "true" && gesture != "false" && gesture != "reboot")
    item["gesture"]["errmsg"] = gesture;
}

// The energy and start-up items answer with a status as well.
void switch_item(json& result, const char* member, const std::string& script) {
  // Member and script are passed separately because they need not match: "energyall" is answered
  // under "energysleep". The status is the constant 200 whatever the script says, so several of
  // these readers can be merged without conflict.
  result[member]["state"] = isTrue("sudo ./scripts/" + script);
  result["status"] = 200;
}

void displaymanager(json& result) {
  json& item = result["displaymanager"];
  item["display"] = capture("sudo ./scripts/get_display_state.sh", 100);
  std::string list = capture("sudo ./scripts/get_display_list.sh", 512);
  // The word "false" means there is no list: "display" is still answered, but "displaylist" is
  // left out.
  if (list == "false") {
    item["state"] = false;
    return;
  }
  item["state"] = true;
  item["displaylist"] = blankWords(list);
  // blankWords returns only words that a blank follows, so the last word is added here. For "gdm3
  // lightdm" it returns "gdm3"; rfind gives 4 and substr(5) adds "lightdm". Without a blank the
  // whole text is the one entry, and a trailing blank adds an empty one.
  item["displaylist"].push_back(list.substr(list.rfind(' ') == std::string::npos ? 0 : list.rfind(' ') + 1));
}

void uart(json& result) {
  std::string ports = capture("sudo ./scripts/get_uart_state.sh", 100);
  // With no "tty" in the output, "uart" stays absent from the answer instead of being an empty
  // object.
  if (ports.find("tty") == std::string::npos) return;
  for (std::string record : SeperateString(ports, "#")) {
    auto eq = record.find('=');
    if (eq == std::string::npos) continue;
    record.erase(std::remove(record.begin(), record.end(), '"'), record.end());
    // Removing quotes can move the sign, so it is looked up again. The first '=' splits the
    // record: "ttyS0=a=b" gives the name "ttyS0" and the state "a=b".
    eq = record.find('=');
    std::string name = record.substr(0, eq);
    json& port = result["uart"][name];
    port["state"] = record.substr(eq + 1);
    port["list"] = {"RS232", "RS485"};
  }
}

void getNVidiaProcessState(json& result) {
  json& item = result["powermanagement"];
  item["powermode"] = capture("sudo ./scripts/get_power_mode.sh", 256);
  auto names = blankWords(capture("sudo ./scripts/get_cpu_core_list.sh NAME", 256));
  auto states = blankWords(capture("sudo ./scripts/get_cpu_core_list.sh STATUS", 256));
  // A name without a state word ends the pairing.
  for (std::size_t i = 0; i < names.size() && i < states.size(); ++i) {
    // A double blank yields an empty name. It is skipped but keeps its index, so later names stay
    // level with their states: names "cpu0", "", "cpu2" with states true, true, false give cpu2
    // false.
    if (names[i].empty()) continue;
    json& core = item["cpucore"][names[i]]["state"];
    if (states[i] == "true")
      core = true;
    else if (states[i] == "false")
      core = false;
    else
      core = "NA";
  }
  for (const char* list : {"ID", "NAME"}) {
    std::string key = list == std::string("ID") ? "id" : "name";
    // Set before the loop so that empty script output still answers an empty array rather than a
    // missing member.
    item["powermodelist"][key] = json::array();
    for (const auto& word :
         blankWords(capture(std::string("sudo ./scripts/get_power_mode_list.sh ") + list, 256)))
      if (!word.empty()) item["powermodelist"][key].push_back(word);
  }
}

void powermanagement(json& result) {
  // On other machines the result is left untouched, so this item answers an empty object.
  if (isArchAndPlatform("aarch64", "nvidia")) getNVidiaProcessState(result);
}

// Why the machine cannot hibernate (Secure Boot lockdown, no suspend to disk, no
// GRUB), so the console greys the switch out with the reason instead of offering it.
void hibernate_support(json& hibernate) {
  std::string why = capture("sudo ./scripts/hibernate_support.sh");
  // "errmsg" exists only when the script printed a reason; its absence means no obstacle was
  // reported.
  if (!why.empty()) hibernate["errmsg"] = why;
}

// How many readers run at once: the cores, or KESTRUM_STATE_READERS (1 runs
// them one after another).
std::size_t reader_width() {
  if (const char* text = std::getenv("KESTRUM_STATE_READERS"); text != nullptr) {
    const long width = std::strtol(text, nullptr, 10);
    // Zero, a negative number or text that does not start with a number (strtol gives 0) falls
    // through to the core count.
    if (width > 0) return static_cast<std::size_t>(width);
  }
  return core_count();
}

// Runs independent readers, a bounded number at once, and merges their parts
// in the readers' order: the answer is the one they give one after another.
// A reader that needs the desktop user while no one is logged in is left out;
// the listing still answers, and names what it left out in "errmsg".
void run_readers(const std::vector<Reader>& readers, json& result) {
  std::vector<json> parts(readers.size(), json::object());
  std::vector<char> no_user(readers.size(), 0);
  run_bounded(readers.size(), reader_width(), [&](std::size_t i) {
    try {
      readers[i].read(parts[i]);
    } catch (const kestrum::NoDesktopUser&) {
      parts[i] = json::object();
      no_user[i] = 1;
    }
  });
  for (const auto& part : parts) result.update(part, true);
  std::vector<std::string> left_out;
  for (std::size_t i = 0; i < readers.size(); ++i)
    if (no_user[i] && std::find(left_out.begin(), left_out.end(), readers[i].item) == left_out.end())
      left_out.emplace_back(readers[i].item);
  if (!left_out.empty()) result["errmsg"] = kestrum::left_out_message(left_out);
}

// Hibernation's scripts depend on each other: they stay one reader, in order.
void hibernate_all(json& result) {
  json& hibernate = result["hibernate"];
  // In the listing this reader also changes the machine: it runs the scripts that add the buttons
  // and may switch hibernation off. The word "reboot" from the button script becomes need_reboot.
  hibernate["need_reboot"] = capture("sudo -u $SUDO_USER ./scripts/add_hibernate_button.sh") == "reboot";
  run("sudo ./scripts/add_power_button.sh");
  bool on = isTrue("sudo ./scripts/get_hibernate_state.sh");
  bool swap_ready = isTrue("sudo ./scripts/hibernate_swap_check.sh");
  // State is true only if both scripts say so. Hibernation on with an unready swap is reported as
  // false, matching the switch-off that follows.
  hibernate["state"] = on && swap_ready;
  // Hibernation without a fitting swap would fail at the worst moment: switch it off.
  if (!(on && swap_ready)) run("sudo ./scripts/hibernate_OFF.sh");
  sync_of(hibernate, hibernate_sync);
  hibernate_support(hibernate);
}

void x86_readers(std::vector<Reader>& readers) {
  readers.insert(readers.end(), {{notification, "notification"},
                                  {softwareupdate, "softwareupdate"},
                                  {hibernate_all, "hibernate"}});
  devicecontrol_readers(readers);
  readers.insert(readers.end(), {{crashscreen, "crashscreen"}, {touchcontrol, "touchcontrol"}});
}

void embedded_readers(std::vector<Reader>& readers) {
  for (const auto& [member, script] :
       {std::pair{"energysleep", "get_energysleep_state.sh"}, {"energymode", "get_energymode_state.sh"},
        {"hdmionoff", "get_hdmionoff_state.sh"}, {"faststartup", "get_faststartup_state.sh"}})
    readers.emplace_back([member, script](json& result) { switch_item(result, member, script); }, member);
  readers.insert(readers.end(), {{displaymanager, "displaymanager"}, {crashscreen, "crashscreen"}, {uart, "uart"}});
}

void platformListing(json& result) {
  std::vector<Reader> readers;
  auto machine = kestrum::platform::machine();
  if (machine && *machine == "aarch64") {
    if (isArchAndPlatform("aarch64", "nvidia")) {
      x86_readers(readers);
      readers.emplace_back(getNVidiaProcessState, "powermanagement");
    } else {
      embedded_readers(readers);
    }
  } else {
    x86_readers(readers);
  }
  run_readers(readers, result);
}

}  // namespace

int ProcessState(const char* request, char* buffer, void*, void*) {
  // The request must be JSON with a string "URI"; otherwise the json library throws here or on the
  // next line.
  json parsed = json::parse(request);
  std::string uri = parsed.at("URI").get<std::string>();
  // The item is what follows the first '=', whatever name stands before it: "state?item=uart"
  // gives "uart". No '=' gives an empty item, which, like an unknown one, ends in the full
  // listing.
  auto eq = uri.find('=');
  std::string item = eq == std::string::npos ? "" : uri.substr(eq + 1);
  std::printf("pluginfunction : %s\n", item.c_str());

  json result = json::object();
  if (item == "notification") notification(result);
  else if (item == "softwareupdate") softwareupdate(result);
  else if (item == "devicecontrol") devicecontrol(result);
  else if (item == "crashscreen") crashscreen(result);
  else if (item == "touchcontrol") touchcontrol(result);
  else if (item == "hibernate") {
    // The single item only reads: it adds no buttons, checks no swap and switches nothing off. So
    // it has no "need_reboot", and its state can differ from the listing's when the swap is not
    // ready.
    result["hibernate"]["state"] = isTrue("sudo ./scripts/get_hibernate_state.sh");
    sync_of(result["hibernate"], hibernate_sync);
    hibernate_support(result["hibernate"]);
  }
  else if (item == "realtime") ProcessStateRealtime(parsed, result);
  else if (item == "rt_benchmark") ProcessStateRtBenchmark(parsed, result);
  else if (item == "rt_benchmark_result") ProcessStateRtBenchmarkResult(parsed, result);
  else if (item == "energyall") switch_item(result, "energysleep", "get_energyall_state.sh");
  else if (item == "energysleep") switch_item(result, "energysleep", "get_energysleep_state.sh");
  else if (item == "energymode") switch_item(result, "energymode", "get_energymode_state.sh");
  else if (item == "hdmionoff") switch_item(result, "hdmionoff", "get_hdmionoff_state.sh");
  else if (item == "faststartup") switch_item(result, "faststartup", "get_faststartup_state.sh");
  else if (item == "displaymanager") displaymanager(result);
  else if (item == "powermanagement") powermanagement(result);
  else if (item == "uart") uart(result);
  else platformListing(result);

  writeResult(buffer, result);
  return 0;
}
