// The Toolbench feature library: a gateway that maps each request
// "api/v1/toolbench/<category>/<tool>/<action>" onto the tool's script
// ./scripts/<category>/<tool>/gateway.sh, hands it the whole request in a JSON
// file under ./requests (removed when the script is done), and answers with
// the JSON value the script prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace toolbench {

inline constexpr const char* kScriptRoot = "./scripts";
inline constexpr const char* kRequestRoot = "./requests";

/// One request, as far as the gateway needs it; every field empty when not given.
struct ToolbenchRequest {
  std::string uri;
  std::string method;
  std::string sessionid;
  std::string category;  // fourth path segment
  std::string tool;      // fifth path segment
  std::string action;    // sixth path segment; "run" when absent and a tool is named
  std::string query;     // everything after the first "?"
};

/// What a command printed on standard output and its raw wait status (-1 when
/// it could not be started).
struct CommandOutput {
  int status = -1;
  std::string output;
};

ToolbenchRequest ParseRequest(const nlohmann::json& request);
/// The non-empty segments of `path` between slashes.
std::vector<std::string> SplitPath(const std::string& path);
/// Non-empty and only ASCII letters, digits, "_" and "-".
bool IsSafeToken(const std::string& text);
std::string BuildGatewayPath(const std::string& category, const std::string& tool);
std::string BuildRequestPath(const ToolbenchRequest& request);
/// Writes `value` compactly and a newline to `path`, creating its folders; false on failure.
bool WriteJsonFile(const std::string& path, const nlohmann::json& value);
/// `text` as one single-quoted shell word.
std::string ShellQuote(const std::string& text);
CommandOutput RunCommand(const std::string& command_line);
nlohmann::json BuildErrorResponse(int status, const std::string& error, const std::string& message);
/// Serialises `result` compactly into `buffer` (`size` bytes, NUL-terminated); a
/// result that does not fit is replaced by a status 500 error result.
void CopyJsonResult(const nlohmann::json& result, char* buffer, std::size_t size);

/// The result of one parsed request: the gateway's JSON value or an error result.
nlohmann::json DispatchToolbenchCommand(const nlohmann::json& request, const ToolbenchRequest& record);
/// The serialised result of the request text into `work` (`size` bytes).
void ProcessToolbenchCommand(const char* request, char* work, std::size_t size);
/// The answer envelope of `request` around the result text `work`, into `result`
/// (`size` bytes); an envelope that does not fit carries a status 500 error result.
void FillCommandReturn(const nlohmann::json& request, const char* work, char* result, std::size_t size);

}  // namespace toolbench
