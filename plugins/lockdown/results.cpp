#include "results.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common.h"
#include "kestrum/plugin_abi.h"
#include "platform.h"

namespace lockdown {

std::string operator_file(const char* folder, const char* name) {
  std::string own = kestrum::platform::system_path(std::string(folder) + "/" + name);
  std::error_code ec;
  if (std::filesystem::exists(own, ec)) return own;
  return std::string("scripts/") + name;
}

std::string key_list_file() {
  std::string own = operator_file(kStateFolder, "predefinedkey_list.json");
  const std::string shipped = "scripts/predefinedkey_list.json";
  std::error_code own_error, shipped_error;
  auto own_time = std::filesystem::last_write_time(own, own_error);
  auto shipped_time = std::filesystem::last_write_time(shipped, shipped_error);
  return !own_error && !shipped_error && own_time < shipped_time ? shipped : own;
}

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

std::string to_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_text(const nlohmann::json& value, char* out, std::size_t size) {
  std::string text = to_text(value);
  // The closing NUL needs a byte too, so a size of 5 holds four characters. On false, `out` is
  // left untouched.
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// `result` must have room for kResultBufferSize bytes, since no size is passed in.
void write_result(const nlohmann::json& value, char* result) {
  if (!write_text(value, result, kestrum::kResultBufferSize))
    errHandler(result, 500, "result does not fit the result buffer");
}

}  // namespace lockdown
