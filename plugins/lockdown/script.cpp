#include "script.h"

#include <sys/wait.h>

#include <cstring>

#include "common.h"
#include "kestrum/plugin_abi.h"
#include "platform.h"

namespace lockdown {

std::string command_line(std::string_view fixed, std::initializer_list<std::string_view> args) {
  std::string line(fixed);
  for (std::string_view arg : args) line += " " + shell_quote(arg);
  return line;
}

std::string capture(const std::string& command, std::size_t buffer_size) {
  return captureCommand(command, buffer_size - 1);
}

void run(const std::string& command) { execCmdAndGetResult(command.c_str(), nullptr, 0); }

bool run_ok(const std::string& command) {
  // Standard output belongs to the agent's log only as diagnostics: keep stderr.
  int status = execCmd((command + " >/dev/null").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_in_background(const std::string& command) { execCmd((command + " &").c_str()); }

nlohmann::json read_json_or_null(const std::string& path) {
  nlohmann::json doc;
  if (readJsonFile(path, doc) != 0) return nullptr;
  return doc;
}

nlohmann::json member_or_null(const nlohmann::json& doc, const char* key) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it == doc.end() ? nlohmann::json() : *it;
}

bool is_aarch64() { return kestrum::platform::machine() == std::optional<std::string>("aarch64"); }

std::string to_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_text(const nlohmann::json& value, char* out, std::size_t size) {
  std::string text = to_text(value);
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void write_result(const nlohmann::json& value, char* result) {
  if (!write_text(value, result, kestrum::kResultBufferSize))
    errHandler(result, 500, "result does not fit the result buffer");
}

}  // namespace lockdown
