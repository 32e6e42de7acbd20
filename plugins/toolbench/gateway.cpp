// From a request to its tool gateway's answer: path checks, the request file,
// the command line and the script's JSON output.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common.h"
#include "toolbench.h"
#include "shell_child.h"

namespace toolbench {

namespace {

std::string text_member(const nlohmann::json& request, const char* key) {
  // Anything but a string under `key`, or a request that is not an object, reads as empty text, so
  // a malformed request fails the later path checks instead of throwing.
  if (!request.is_object()) return "";
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string to_text(const nlohmann::json& value) {
  // The replace handler substitutes invalid UTF-8 bytes; with the default handler dump would throw
  // on them.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Empty segments are dropped: "/api//v1/" gives "api" and "v1". At the last segment `slash`
  // becomes the path's size, so `start` passes it and the loop ends.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

ToolbenchRequest ParseRequest(const nlohmann::json& request) {
  ToolbenchRequest record;
  record.uri = text_member(request, "URI");
  record.method = text_member(request, "method");
  record.sessionid = text_member(request, "sessionid");
  std::string path = record.uri;
  if (std::size_t mark = path.find('?'); mark != std::string::npos) {
    record.query = path.substr(mark + 1);
    path.resize(mark);
  }
  // The query is cut off first so it cannot end up in a segment. "api/v1/toolbench/net/ping" gives
  // category "net", tool "ping" and, with no sixth segment, action "run". Without a tool the
  // action stays empty.
  std::vector<std::string> segments = SplitPath(path);
  if (segments.size() > 3) record.category = segments[3];
  if (segments.size() > 4) record.tool = segments[4];
  if (segments.size() > 5)
    record.action = segments[5];
  else if (!record.tool.empty())
    record.action = "run";
  return record;
}

bool IsSafeToken(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    // Spelled-out ASCII ranges do not depend on the locale. Leaving out '/' and '.' means a token
    // can neither add a path level nor be "..".
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!safe) return false;
  }
  return true;
}

std::string BuildGatewayPath(const std::string& category, const std::string& tool) {
  return std::string(kScriptRoot) + "/" + category + "/" + tool + "/gateway.sh";
}

std::string BuildRequestPath(const ToolbenchRequest& request) {
  // Only the session id is checked here; the caller must have checked the other parts. Ids that
  // fail the check share the name "default".
  std::string session = IsSafeToken(request.sessionid) ? request.sessionid : "default";
  return std::string(kRequestRoot) + "/" + request.category + "/" + request.tool + "/" + session + "_" +
         request.action + ".json";
}

bool WriteJsonFile(const std::string& path, const nlohmann::json& value) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << to_text(value) << '\n';
  // A directory that could not be created shows up as a failed open, so this one result covers
  // creating, opening and writing.
  return static_cast<bool>(file.flush());
}

std::string ShellQuote(const std::string& text) { return shell_quote(text); }

CommandOutput RunCommand(const std::string& command_line) {
  CommandOutput result;
  std::fflush(nullptr);  // keep our buffered output ahead of the child's
  ShellChild child(command_line, ShellChild::Output::pipe);
  FILE* pipe = child.output();
  if (pipe == nullptr) return result;
  char chunk[512];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk - 1, pipe)) > 0) result.output.append(chunk, count);
  result.status = child.wait();
  return result;
}

nlohmann::json BuildErrorResponse(int status, const std::string& error, const std::string& message) {
  return {{"error", error}, {"message", message}, {"status", status}};
}

void CopyJsonResult(const nlohmann::json& result, char* buffer, std::size_t size) {
  std::string text = to_text(result);
  // The terminator needs a byte too, so the longest text that fits is size - 1 bytes. `size` must
  // be at least 1 for the final write below.
  if (text.size() >= size)
    text = to_text(BuildErrorResponse(500, "result too large",
                                      "tool script output does not fit the " + std::to_string(size) +
                                          "-byte result buffer"));
  std::memset(buffer, 0, size);
  std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, size));
  buffer[size - 1] = '\0';
}

nlohmann::json DispatchToolbenchCommand(const nlohmann::json& request, const ToolbenchRequest& record) {
  // Must come before any path is built, since these three names become parts of file paths.
  if (!IsSafeToken(record.category) || !IsSafeToken(record.tool) || !IsSafeToken(record.action))
    return BuildErrorResponse(400, "invalid API path", "expected api/v1/toolbench/<category>/<tool>/<action>");

  std::string gateway = BuildGatewayPath(record.category, record.tool);
  if (!isPathExist(gateway)) return BuildErrorResponse(404, "tool gateway not found", gateway);

  std::string request_path = BuildRequestPath(record);
  WriteJsonFile(request_path, request);

  CommandOutput run = RunCommand(ShellQuote(gateway) + " " + ShellQuote(record.action) + " " + ShellQuote(request_path));
  // The gateway has read its request by now (its background jobs get their
  // values as arguments). Session ids are new for every request, so a file
  // left behind would never be overwritten: the pages poll every few seconds.
  std::error_code ignored;
  std::filesystem::remove(request_path, ignored);
  // Parsing without exceptions marks bad output as discarded. Valid JSON is returned whatever the
  // exit status; the status is reported only with the error below.
  nlohmann::json output = nlohmann::json::parse(run.output, nullptr, false);
  if (!output.is_discarded()) return output;

  nlohmann::json error = BuildErrorResponse(500, "invalid script output", "tool script stdout must be JSON");
  error["script"] = gateway;
  error["return_code"] = run.status;
  error["stdout"] = run.output;
  return error;
}

}  // namespace toolbench
