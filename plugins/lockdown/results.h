// Lockdown's JSON in and out: the data files beside its scripts, and the
// results written into the caller's fixed-size buffers.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace lockdown {

/// The operator's settings (conffiles) and the suite's own state.
inline constexpr const char* kSettingsFolder = "/etc/kestrum";
inline constexpr const char* kStateFolder = "/var/lib/kestrum";

/// Where the operator's copy of the data file `name` lives: /etc/kestrum/ for
/// settings, /var/lib/kestrum/ for state (`folder`, under the sysroot) once it
/// has been written there, else the default shipped beside the scripts.
std::string operator_file(const char* folder, const char* name);
/// The key list of the keyboard filter: the copy refreshed at library start,
/// unless the shipped list is newer (an upgrade that changed the keys offered).
std::string key_list_file();
/// The JSON file `path`, or null when it is missing or does not parse (logged).
nlohmann::json read_json_or_null(const std::string& path);
/// `doc`'s member `key`, or null when `doc` is not an object or lacks it.
nlohmann::json member_or_null(const nlohmann::json& doc, const char* key);

/// Compact JSON text: members in key order, invalid UTF-8 replaced, never throws.
std::string to_text(const nlohmann::json& value);
/// Writes `value` into `out` (`size` bytes, NUL-terminated); false when it does not fit.
bool write_text(const nlohmann::json& value, char* out, std::size_t size);
/// Writes a handler's result object; a result that does not fit becomes a 500 status.
void write_result(const nlohmann::json& value, char* result);

}  // namespace lockdown
