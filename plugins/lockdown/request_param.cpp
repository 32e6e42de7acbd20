/*
 * Reads members of a parsed request strictly: param_of yields the "param" object, param_at walks
 * the keys below it, and the typed readers check the JSON type of what that walk finds. The
 * references returned point into the caller's document, which must outlive them.
 */
#include "request_param.h"

namespace lockdown {

namespace {

std::string path_text(std::initializer_list<std::string> path) {
  std::string text = "param";
  for (const std::string& key : path) text += "/" + key;
  return text;
}

}  // namespace

const nlohmann::json& param_of(const nlohmann::json& request) {
  // On a value that is not an object, find returns end(), so a request that is an array or a
  // number also ends in BadRequest.
  auto it = request.find("param");
  if (it == request.end() || !it->is_object()) throw BadRequest("param must be an object");
  return *it;
}

const nlohmann::json& param_at(const nlohmann::json& param, std::initializer_list<std::string> path) {
  const nlohmann::json* node = &param;
  for (const std::string& key : path) {
    // The is_object test catches a scalar in mid-path: with {"a": 1}, the path "a", "b" fails at
    // "b" and the message names param/a/b.
    if (!node->is_object() || !node->contains(key)) throw BadRequest(path_text(path) + " is missing");
    node = &(*node)[key];
  }
  return *node;
}

bool param_bool(const nlohmann::json& param, std::initializer_list<std::string> path) {
  const nlohmann::json& value = param_at(param, path);
  if (!value.is_boolean()) throw BadRequest(path_text(path) + " must be a boolean");
  return value.get<bool>();
}

std::int64_t param_int(const nlohmann::json& param, std::initializer_list<std::string> path) {
  const nlohmann::json& value = param_at(param, path);
  // Comes before the integer test because an unsigned number also counts as an integer, and get
  // would then wrap 9223372036854775808 to a negative value.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)
    throw BadRequest(path_text(path) + " is out of range");
  if (!value.is_number_integer()) throw BadRequest(path_text(path) + " must be an integer");
  return value.get<std::int64_t>();
}

std::string param_string(const nlohmann::json& param, std::initializer_list<std::string> path) {
  const nlohmann::json& value = param_at(param, path);
  if (!value.is_string()) throw BadRequest(path_text(path) + " must be a string");
  std::string text = value.get<std::string>();
  if (text.find('\0') != std::string::npos) throw BadRequest(path_text(path) + " must not contain NUL");
  return text;
}

}  // namespace lockdown
