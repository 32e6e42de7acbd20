#include "request_handler.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "builtin_commands.h"
#include "journal_recorder.h"
#include "kestrum/plugin_abi.h"
#include "log_macros.h"
#include "kestrum/json_depth.h"

const char* const NewCommandNames[4] = {"version", "capability", "systeminfo", "list"};

namespace {

// Room past the result buffer, so a library that writes too much is caught
// here instead of corrupting the agent's memory.
constexpr std::size_t kGuardBytes = kestrum::kResultBufferSize;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

std::string illegal() {
  say("Command is illegal.");
  return kIllegalCommand;
}

// One matching plugin: a built-in command or the library. The built-in
// commands answer from the entry alone, so only a library call waits for
// `ready`; it holds the request thread, which keeps the answers in order.
void call_plugin(PluginObject& plugin, const std::string& command, const char* request,
                 char* result, const LibraryGate* ready) {
  void* own_config = const_cast<nlohmann::json*>(&plugin.config());
  switch (new_name_to_command(command)) {
    case 0:
      say("Command is version");
      GetVersion(request, result, own_config, nullptr);
      break;
    case 1:
      say("Command is capability");
      GetCapability(request, result, own_config, nullptr);
      break;
    case 2:
      say("Command is systeminfo");
      GetSystemInfo(request, result, own_config, nullptr);
      break;
    case 3:
      say("Command is list");
      GetList(request, result, own_config, nullptr);
      break;
    default:
      if (ready != nullptr) ready->wait();
      try {
        plugin.do_command(request, result);
      } catch (...) {
        // A library must not throw through its C entry point; if one does,
        // the request is answered as the library's failure rather than ending
        // the agent (or passing for a command nobody offers).
        KLOG_ERROR("[Agent] DoCommand of %s threw", plugin.name().c_str());
        std::memset(result, 0, kestrum::kResultBufferSize);
        std::memcpy(result, kLibraryFailed, sizeof kLibraryFailed);
      }
  }
}

}  // namespace

int new_name_to_command(const std::string& name) {
  for (int i = 0; i < 4; ++i)
    if (name == NewCommandNames[i]) return i;
  return 4;
}

std::vector<std::string> split_uri(const std::string& uri) {
  std::vector<std::string> elements;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = uri.find('/', start);
    elements.push_back(uri.substr(start, slash - start));
    if (slash == std::string::npos) return elements;
    start = slash + 1;
  }
}

std::string get_now_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[100];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local));
}

void print_result_trace(const char* label, const std::string& text) {
  std::printf("\x1b[35m%s%s\x1b[0m\n", label, text.c_str());
  std::fflush(stdout);
}

namespace {

std::string answer_request(const std::string& request, AgentConfig& config) {
  if (request.size() > kestrum::kRequestMaxBytes) return illegal();
  const auto document = kestrum::parse_outside_json(request);
  if (!document.is_object()) return illegal();
  auto uri = document.find("URI");
  if (uri == document.end() || !uri->is_string()) return illegal();
  const auto elements = split_uri(uri->get<std::string>());
  if (elements.size() < 3) return illegal();
  const std::string& selector = elements[2];
  const std::string& command = elements.back();

  char copy[kestrum::kRequestMaxBytes + 1] = {};
  std::memcpy(copy, request.data(), request.size());
  std::vector<char> result(kestrum::kResultBufferSize + kGuardBytes, '\0');
  for (auto& [key, plugin] : config.pluginMap)
    if (selector == key || selector == "plugins") call_plugin(plugin, command, copy, result.data(), config.librariesReady);

  const std::size_t length = ::strnlen(result.data(), kestrum::kResultBufferSize);
  if (length == kestrum::kResultBufferSize) {
    KLOG_ERROR("[Agent] Answer to %s does not fit %zu bytes", uri->get<std::string>().c_str(),
                    kestrum::kResultBufferSize);
    say("Command result is too large.");
    return kResultTooLarge;
  }
  if (length == 0) {
    say("Command is not found.");
    return kNotSupported;
  }
  return std::string(result.data(), length);
}

}  // namespace

std::string handle_request(const std::string& request, AgentConfig& config) {
  std::printf("%s\n\x1b[34mrecv message(%s):\n%s\x1b[0m\n", std::string(60, '=').c_str(),
              get_now_time().c_str(), request.c_str());
  std::fflush(stdout);
  std::string answer =
      record_request(request, config, [&] { return answer_request(request, config); });
  print_result_trace("szResult: ", answer);
  return answer;
}
