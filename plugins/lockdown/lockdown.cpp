// Entry points, command table and request dispatch of the Lockdown library.
#include "lockdown.h"

#include <cstring>
#include <vector>

#include "common.h"
#include "desktop_user.h"
#include "kestrum/host_globals.h"
#include "kestrum/plugin_abi.h"
#include "log_macros.h"
#include "request_param.h"
#include "results.h"
#include "script.h"
#include "kestrum/json_depth.h"

namespace lockdown {

// Indexed by Command, as kHandlers is: a new word needs its enum value, name and handler at the
// same position, ahead of NOT_FOUND, which gives both arrays their length.
const char* const CommandNames[NOT_FOUND] = {"state",   "keyboardfilter", "automaticlogon", "unifiedwritefilter",
                                             "bootoption", "shelllauncher"};

int name_to_command(const std::string& word) {
  for (int i = 0; i < NOT_FOUND; ++i)
    if (word == CommandNames[i]) return i;
  return NOT_FOUND;
}

std::string command_to_name(int command) {
  if (command < 0 || command >= NOT_FOUND) return "";
  return CommandNames[command];
}

namespace {

using Handler = int (*)(const char*, char*);
const Handler kHandlers[NOT_FOUND] = {ProcessState,      ProcessKeyboardfilter, ProcessAutomaticLogon,
                                      ProcessUnifiedwritefilter, ProcessBootoption, ProcessShelllauncher};

// This library's own "functionList", kept at Initialize: the shared
// pluginConfig ends up holding the entry of whichever library the agent
// initialised last, whose aliases are not ours.
nlohmann::json ownFunctionList;

// The command word of a URI: its last path component up to the first "?",
// unless a "functionList" member's "cmd" names the whole component.
std::string command_word(const std::string& uri) {
  // For "api/v1/lockdown/state?item=all" this is "state?item=all", and the word cut from it is
  // "state"; a URI without a slash is taken whole.
  std::string last = uri.substr(uri.rfind('/') == std::string::npos ? 0 : uri.rfind('/') + 1);
  std::vector<std::string> pieces = SeperateString(last, "?");
  std::string word = pieces.empty() ? "" : pieces.front();
  if (ownFunctionList.is_object()) {
    for (const auto& [key, entry] : ownFunctionList.items()) {
      nlohmann::json cmd = member_or_null(entry, "cmd");
      // The comparison includes the query: an entry "automaticlogon" with the cmd "logon?x=1"
      // matches that exact component only, and its key, not its cmd, goes on to the lookup.
      if (cmd.is_string() && cmd.get<std::string>() == last) return key;
    }
  }
  return word;
}

// Runs the handler of `word` into `result`; every failure becomes a status result.
void dispatch(const std::string& word, const char* request, char* result) {
  int command = name_to_command(word);
  if (command == NOT_FOUND) {
    KLOG_WARN("[Plugin] %s is not support.", word.c_str());
    errHandler(result, 404, nullptr);
    return;
  }
  kestrum::desktop_user_new_request();
  try {
    kHandlers[command](request, result);
  } catch (const BadRequest& e) {
    errHandler(result, 400, e.what());
  } catch (const kestrum::NoDesktopUser& e) {
    errHandler(result, 503, e.what());
  } catch (const std::exception& e) {
    KLOG_ERROR("[Plugin] %s failed: %s", word.c_str(), e.what());
    errHandler(result, 500, e.what());
  }
}

// A URI or session id that is missing or not a string becomes "", so both members are present as
// strings in every answer.
nlohmann::json envelope(const nlohmann::json& uri, const nlohmann::json& sessionid, nlohmann::json result) {
  return {{"URI", uri.is_string() ? uri : nlohmann::json("")},
          {"result", std::move(result)},
          {"sessionid", sessionid.is_string() ? sessionid : nlohmann::json("")}};
}

nlohmann::json status_result(int code, const char* message) {
  // errHandler produces text, so its output is parsed back to nest in the envelope as an object
  // and not as a quoted string.
  std::vector<char> buffer(kestrum::kResultBufferSize, '\0');
  errHandler(buffer.data(), code, message);
  return nlohmann::json::parse(buffer.data());
}

}  // namespace

std::string answer_request(const char* request) {
  nlohmann::json doc = kestrum::parse_outside_json(request);
  if (!doc.is_object())
    return to_text(envelope(nullptr, nullptr, status_result(400, "request must be a JSON object")));
  nlohmann::json uri = member_or_null(doc, "URI");
  nlohmann::json sessionid = member_or_null(doc, "sessionid");
  if (!uri.is_string()) return to_text(envelope(uri, sessionid, status_result(400, "request must carry a URI string")));

  std::string word = command_word(uri.get<std::string>());
  KLOG_INFO("[Plugin] Command is %s", word.c_str());

  std::vector<char> result(kestrum::kResultBufferSize, '\0');
  dispatch(word, request, result.data());
  nlohmann::json parsed = nlohmann::json::parse(result.data(), nullptr, false);
  if (parsed.is_discarded()) parsed = status_result(500, "result is not JSON");

  std::string text = to_text(envelope(uri, sessionid, std::move(parsed)));
  if (text.size() >= kestrum::kResultBufferSize)
    text = to_text(envelope(uri, sessionid, status_result(500, "answer does not fit the result buffer")));
  return text;
}

}  // namespace lockdown

extern "C" {

int Initialize(const char* config, void*, void*) {
  // A null configuration is parsed as empty text, which is not JSON, so it takes the error branch
  // and becomes an empty object.
  pluginConfig = nlohmann::json::parse(config ? config : "", nullptr, false);
  if (pluginConfig.is_discarded()) {
    KLOG_ERROR("[Plugin] configuration is not JSON");
    pluginConfig = nlohmann::json::object();
  }
  lockdown::ownFunctionList = lockdown::member_or_null(pluginConfig, "functionList");
  // The refresh runs scripts and waits for them; when it throws, the failure is only logged and
  // Initialize still answers 1.
  try {
    lockdown::ProcessUpdatePredefinedKeyList();
  } catch (const std::exception& e) {
    KLOG_ERROR("[Plugin] predefined key list refresh failed: %s", e.what());
  }
  return 1;
}

int Uninitialize(const char*) { return 1; }

int DoCommand(const char* request, char* result, void*, void*) {
  if (result == nullptr) return 1;
  std::memset(result, 0, kestrum::kResultBufferSize);
  try {
    std::string answer = lockdown::answer_request(request ? request : "");
    std::memcpy(result, answer.c_str(), answer.size() + 1);
  } catch (const std::exception&) {
    // Only memory exhaustion gets here; the agent answers "not supported".
    std::memset(result, 0, kestrum::kResultBufferSize);
  }
  return 1;
}

int RegisterCallback(const char*, void*) { return 1; }

}  // extern "C"
