// Entry points of the Toolbench library and the request-to-envelope path.
#include "toolbench.h"

#include <cstring>
#include <vector>

#include "kestrum/host_globals.h"
#include "kestrum/plugin_abi.h"
#include "log_macros.h"
#include "kestrum/json_depth.h"

namespace toolbench {

void ProcessToolbenchCommand(const char* request, char* work, std::size_t size) {
  nlohmann::json doc = kestrum::parse_outside_json(request);
  nlohmann::json result;
  if (!doc.is_object() || !doc.contains("URI"))
    result = BuildErrorResponse(400, "invalid request", "request must be a JSON object with a URI member");
  else
    result = DispatchToolbenchCommand(doc, ParseRequest(doc));
  CopyJsonResult(result, work, size);
}

// The request may be the discarded value of a failed parse; URI and sessionid then become "". A
// URI of another type is echoed as it came, while a sessionid that is not a string becomes "".
void FillCommandReturn(const nlohmann::json& request, const char* work, char* result, std::size_t size) {
  nlohmann::json envelope;
  envelope["URI"] = request.is_object() && request.contains("URI") ? request["URI"] : nlohmann::json("");
  auto session = request.is_object() ? request.find("sessionid") : request.end();
  envelope["sessionid"] = session != request.end() && session->is_string() ? *session : nlohmann::json("");
  // The work text is parsed again so that the result nests as a JSON value and not as a quoted
  // string.
  envelope["result"] = nlohmann::json::parse(work, nullptr, false);
  if (envelope["result"].is_discarded())
    envelope["result"] = BuildErrorResponse(500, "invalid result", "result is not JSON");

  std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The terminating NUL needs a byte too, so with a size of 100 a text of 99 bytes fits and one of
  // 100 does not.
  if (text.size() >= size) {
    envelope["result"] = BuildErrorResponse(500, "result too large", "the answer does not fit the " +
                                                                         std::to_string(size) + "-byte result buffer");
    text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::memset(result, 0, size);
  // Only an oversized URI could still overflow; the buffer then stays empty.
  if (text.size() < size) std::memcpy(result, text.c_str(), text.size() + 1);
}

}  // namespace toolbench

extern "C" {

int Initialize(const char* config, void*, void*) {
  // A null configuration is parsed as "", which is not JSON, so it ends as an empty object like
  // any malformed text, and loading still reports 1.
  pluginConfig = nlohmann::json::parse(config ? config : "", nullptr, false);
  if (pluginConfig.is_discarded()) {
    KLOG_ERROR("[Toolbench Plugin] configuration is not JSON");
    pluginConfig = nlohmann::json::object();
  }
  return 1;
}

int Uninitialize(const char*) { return 1; }

int DoCommand(const char* request, char* result, void*, void*) {
  if (result == nullptr) return 1;
  const char* text = request ? request : "";
  try {
    std::vector<char> work(kestrum::kResultBufferSize, '\0');
    nlohmann::json doc = kestrum::parse_outside_json(text);
    KLOG_INFO("[Toolbench Plugin] DoCommand");
    toolbench::ProcessToolbenchCommand(text, work.data(), work.size());
    toolbench::FillCommandReturn(doc, work.data(), result, kestrum::kResultBufferSize);
  } catch (const std::exception&) {
    // Only memory exhaustion gets here; the agent answers "not supported".
    std::memset(result, 0, kestrum::kResultBufferSize);
  }
  return 1;
}

int RegisterCallback(const char*, void*) { return 1; }

}  // extern "C"
