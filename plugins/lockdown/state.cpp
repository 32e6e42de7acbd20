// The "state" command and its five readers. Each reader runs its scripts (or
// reads its JSON files) afresh and writes one object named after its item.
#include <charconv>
#include <cstring>
#include <vector>

#include "common.h"
#include "desktop_user.h"
#include "kestrum/plugin_abi.h"
#include "lockdown.h"
#include "long_change.h"
#include "log_macros.h"
#include "results.h"
#include "script.h"

namespace lockdown {

namespace {

// Reader buffer sizes: a reader's text must stay below its size.
constexpr std::size_t kAutomaticlogonSize = 1024;
// Counts the whole JSON text, with its key names and escapes, not just the values reported.
constexpr std::size_t kKeyboardfilterSize = 10000;
constexpr std::size_t kWritefilterSize = 4096;
constexpr std::size_t kBootoptionSize = 20480;
constexpr std::size_t kShelllauncherSize = 1024;

// Script output buffer sizes.
constexpr std::size_t kUserSize = 50;
constexpr std::size_t kListSize = 1000;
constexpr std::size_t kValueSize = 20;
// A state script prints its value, or why the feature cannot work on this device.
constexpr std::size_t kReasonSize = 512;
constexpr std::size_t kBindingSize = 1024;

bool bootoption_without_desktop_user(char* out, std::size_t size);

struct Reader {
  const char* item;
  bool (*read)(char*, std::size_t);
  std::size_t size;
  // What a listing reads instead while no one is logged in: the item without
  // its desktop-user part (`without` names that part); none leaves the item out.
  bool (*read_without_user)(char*, std::size_t) = nullptr;
  const char* without = nullptr;
};
const Reader kAutomaticlogon{"automaticlogon", getAutomaticlogonStatus, kAutomaticlogonSize};
const Reader kKeyboardfilter{"keyboardfilter", getKeyboardfilterStatus, kKeyboardfilterSize};
const Reader kWritefilter{"unifiedwritefilter", getUnifiedwritefilterStatus, kWritefilterSize};
const Reader kBootoption{"bootoption", getBootoptionStatus, kBootoptionSize, bootoption_without_desktop_user,
                         "bootoption.bsdr"};
const Reader kShelllauncher{"shelllauncher", getShelllauncherStatus, kShelllauncherSize};

// The reader's object, or nothing when its text overflowed or does not parse back.
std::optional<nlohmann::json> run_reader(const Reader& reader, bool (*read)(char*, std::size_t)) {
  std::vector<char> buffer(reader.size, '\0');
  if (!read(buffer.data(), buffer.size())) {
    KLOG_ERROR("[Plugin] %s state does not fit its buffer", reader.item);
    return std::nullopt;
  }
  nlohmann::json doc = nlohmann::json::parse(buffer.data(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  return doc;
}

// Splits at every blank; the rest after the last blank is kept even when empty.
nlohmann::json split_user_list(const std::string& list) {
  // "ann bob" gives ["ann", "bob"], two blanks in a row give an empty entry between them, and an
  // empty list gives [""].
  nlohmann::json users = nlohmann::json::array();
  std::size_t start = 0;
  for (std::size_t blank; (blank = list.find(' ', start)) != std::string::npos; start = blank + 1)
    users.push_back(list.substr(start, blank - start));
  users.push_back(list.substr(start));
  return users;
}

// The leading decimal digits of `text` as a number; 0 when there are none.
std::int64_t leading_number(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  // "30s" gives 30. Text without leading digits and numbers too large for 64 bits set `error`, and
  // "-5" parses but is turned into 0 by the sign test.
  if (error != std::errc() || (!text.empty() && text[0] == '-')) return 0;
  return value;
}

// The other feature's breakout key for the console's filter: empty when disabled.
nlohmann::json breakout_filter(const nlohmann::json& other_key) {
  // Null, meaning no key could be read, passes through unchanged and stays distinct from the empty
  // string.
  if (other_key.is_string() && other_key.get<std::string>() == "Disable") return "";
  return other_key;
}

}  // namespace

// capture returns at most size - 1 bytes, so the copy with its NUL fits exactly; `size` must be at
// least 1.
void getUser(char* out, std::size_t size) {
  std::string user = capture("./scripts/get_User.sh", size);
  std::memcpy(out, user.c_str(), user.size() + 1);
}

// Yields "NoSet" when no logon user is configured, which callers must test for before using the
// text as a name. Also used by ProcessAutomaticLogon to confirm a change.
void getAutologonUser(char* out, std::size_t size) {
  std::string user = capture("./scripts/get_AutoLogon_User.sh", size);
  std::memcpy(out, user.c_str(), user.size() + 1);
}

bool getAutomaticlogonStatus(char* out, std::size_t size) {
  char current[kUserSize] = {};
  char logon[kUserSize] = {};
  getUser(current, sizeof current);
  getAutologonUser(logon, sizeof logon);
  std::string list = capture("./scripts/get_User_list.sh", kListSize);

  nlohmann::json state;
  state["userlist"] = split_user_list(list);
  bool set = std::string(logon) != "NoSet";
  state["state"] = set;
  // Without a logon user the current user is reported instead, so "state" is what tells whether
  // automatic logon is on.
  state["user"] = set ? logon : current;
  return write_text({{"automaticlogon", state}}, out, size);
}

bool getKeyboardfilterStatus(char* out, std::size_t size) {
  nlohmann::json state;
  state["predefinedkey"] = nullptr;
  nlohmann::json list = read_json_or_null(key_list_file());
  if (list.is_object()) {
    for (const auto& [name, entry] : list.items()) {
      nlohmann::json group = member_or_null(entry, "group");
      std::string binding = capture(
          command_line(std::string(kAsDesktopUser) + "./scripts/predefinedkey_get.sh",
                                 {name, group.is_string() ? group.get<std::string>() : ""}),
          kBindingSize);
      state["predefinedkey"][name]["keycode"] = convert2shortcut(binding);
      state["predefinedkey"][name]["desc"] = member_or_null(entry, "desc");
    }
  }
  nlohmann::json breakout = member_or_null(read_json_or_null(operator_file(kSettingsFolder, "breakoutkey.json")), "breakoutkey");
  nlohmann::json shell_key = member_or_null(read_json_or_null(operator_file(kSettingsFolder, "shelllauncher_info.json")), "breakoutkey");
  state["breakoutkey"] = breakout;
  state["breakoutkey_filter"] = breakout_filter(shell_key);
  state["bypassadmin"] = true;
  return write_text({{"keyboardfilter", state}}, out, size);
}

bool getUnifiedwritefilterStatus(char* out, std::size_t size) {
  std::string overlay = capture("./scripts/overlayroot_state.sh", kReasonSize);
  std::string half = capture("./scripts/get_memSize_half.sh", kValueSize);
  std::string root = capture("./scripts/get_DiskRoot.sh", kValueSize);
  bool on = overlay == "true";

  nlohmann::json state;
  state["diskprotection"][root] = on;
  state["diskwritefilter"]["state"] = on;
  if (!on && !overlay.empty() && overlay != "false") state["diskwritefilter"]["errmsg"] = overlay;
  // The configured overlay size is not reported: the console offers the size
  // only between "min" and "max", which are both half the memory.
  state["diskwritefilter"]["settings"]["memory"] = {{"state", true}, {"size", half}, {"min", half}, {"max", half}};
  state["diskwritefilter"]["settings"]["disk"] = {{"state", false}, {"size", "0"}, {"min", "0"}, {"max", "0"}};
  state["diskwritefilter"]["settings"]["exclusion"] = {{"file", "[]"}, {"registry", "[]"}};
  writefilter_change.describe(state);
  return write_text({{"unifiedwritefilter", state}}, out, size);
}

namespace {
// The boot options; without `bsdr` the shutdown countdown (the desktop user's
// setting) is left out, so a listing can answer the rest while no one is logged in.
bool bootoption_state(char* out, std::size_t size, bool bsdr_wanted) {
  nlohmann::json state;
  if (is_aarch64()) {
    // The picture inline (a data URL) or its file; other text says why there is none.
    std::string logo = capture("sudo ./scripts/bootLogo_state.sh", kBootoptionSize);
    bool set = logo.size() > 10 && (logo.rfind("data:", 0) == 0 || logo.front() == '/');
    state["bootlogo"]["state"] = set;
    state["bootlogo"]["logo"]["image"] = set ? logo : "";
    if (!set && logo.size() > 10) state["bootlogo"]["errmsg"] = logo;
    return write_text({{"bootoption", state}}, out, size);
  }
  std::string logo = capture("./scripts/bootLogo_state.sh", kReasonSize);
  std::string lock = capture("./scripts/lockScreen_state.sh", kValueSize);
  state["bootlogo"]["state"] = logo == "true";
  if (!logo.empty() && logo != "true" && logo != "false") state["bootlogo"]["errmsg"] = logo;
  state["lockscreen"]["state"] = lock == "true";
  if (bsdr_wanted) {
    std::string bsdr = capture(std::string(kAsDesktopUser) + "./scripts/get_bsdr_state.sh", kValueSize);
    std::string countdown = capture(std::string(kAsDesktopUser) + "./scripts/get_bsdr_countdown.sh", kValueSize);
    state["bsdr"]["countdown"] = leading_number(countdown);
    if (bsdr == "0" || bsdr == "1" || bsdr == "2") {
      state["bsdr"]["state"] = bsdr == "1";
      state["bsdr"]["need_reboot"] = bsdr == "2";
    }
  }
  return write_text({{"bootoption", state}}, out, size);
}

bool bootoption_without_desktop_user(char* out, std::size_t size) { return bootoption_state(out, size, false); }
}  // namespace

bool getBootoptionStatus(char* out, std::size_t size) { return bootoption_state(out, size, true); }

bool getShelllauncherStatus(char* out, std::size_t size) {
  nlohmann::json user;
  user["uac"]["state"] = true;
  user["action"] = 0;
  user["app"] = capture("./scripts/get_snap_list.sh", kListSize);
  user["breakoutkey"] = member_or_null(read_json_or_null(operator_file(kSettingsFolder, "shelllauncher_info.json")), "breakoutkey");
  user["breakoutkey_filter"] =
      breakout_filter(member_or_null(read_json_or_null(operator_file(kSettingsFolder, "breakoutkey.json")), "breakoutkey"));
  return write_text({{"shelllauncher", {{"settings", {{"user1", user}}}}}}, out, size);
}

int ProcessState(const char* request, char* result) {
  nlohmann::json doc = nlohmann::json::parse(request);
  std::string uri = member_or_null(doc, "URI").get<std::string>();
  std::size_t equals = uri.find('=');
  std::string item = equals == std::string::npos ? "" : uri.substr(equals + 1);

  std::vector<const Reader*> readers;
  for (const Reader* one : {&kAutomaticlogon, &kKeyboardfilter, &kWritefilter, &kBootoption, &kShelllauncher})
    if (item == one->item) readers = {one};
  if (readers.empty()) {
    readers = {&kAutomaticlogon, &kBootoption};
    if (!is_aarch64()) readers.insert(readers.end(), {&kKeyboardfilter, &kWritefilter, &kShelllauncher});
  }

  // One item asked for answers the missing desktop user itself (503). A
  // listing never fails for it: it answers what it can read and names what it
  // left out in "errmsg".
  const bool listing = readers.size() > 1;
  std::vector<std::string> left_out;
  nlohmann::json state = nlohmann::json::object();
  for (const Reader* reader : readers) {
    std::optional<nlohmann::json> part;
    try {
      part = run_reader(*reader, reader->read);
    } catch (const kestrum::NoDesktopUser&) {
      if (!listing) throw;
      left_out.emplace_back(reader->without != nullptr ? reader->without : reader->item);
      if (reader->read_without_user == nullptr) continue;
      part = run_reader(*reader, reader->read_without_user);
    }
    if (!part) {
      errHandler(result, 500, (std::string(reader->item) + " state could not be read").c_str());
      return 0;
    }
    for (auto& [key, value] : part->items()) state[key] = value;
  }
  if (!left_out.empty()) state["errmsg"] = kestrum::left_out_message(left_out);
  write_result(state, result);
  return 0;
}

}  // namespace lockdown
