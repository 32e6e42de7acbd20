// Typed reads of a request's "param" members. A member that is missing or of
// another type throws BadRequest naming its path, which the dispatcher answers
// with status 400 before any script has run for the request.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace lockdown {

struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The request's "param" object.
const nlohmann::json& param_of(const nlohmann::json& request);

/// The member at `path` below `param` ("a", "b" is param/a/b); throws when missing.
const nlohmann::json& param_at(const nlohmann::json& param, std::initializer_list<std::string> path);
bool param_bool(const nlohmann::json& param, std::initializer_list<std::string> path);
std::int64_t param_int(const nlohmann::json& param, std::initializer_list<std::string> path);
/// A string without NUL bytes (a NUL cannot reach a script's argument vector).
std::string param_string(const nlohmann::json& param, std::initializer_list<std::string> path);

}  // namespace lockdown
