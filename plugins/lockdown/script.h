// Running Lockdown's scripts: the fixed command prefixes and a capture into a
// fixed-size buffer, as the state rules expect (newlines removed, cut to fit).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lockdown {

/// Desktop-session scripts run as the user who started the agent through sudo.
inline constexpr const char* kAsDesktopUser = "sudo -u \"$SUDO_USER\" ";

/// `fixed` (a trusted command prefix) followed by each argument as one quoted
/// shell word, so a request value reaches its script as exactly one argument.
std::string command_line(std::string_view fixed, std::initializer_list<std::string_view> args);

/// Standard output of `command` with newlines removed, at most `buffer_size` - 1 bytes.
std::string capture(const std::string& command, std::size_t buffer_size);
/// Runs `command` and waits for it; its output is not kept.
void run(const std::string& command);
/// Runs `command` and waits for it, its output dropped; true when it exited with 0.
bool run_ok(const std::string& command);
/// Starts `command` in the background (the shell returns at once).
void run_in_background(const std::string& command);

/// The JSON file `path`, or null when it is missing or does not parse (logged).
nlohmann::json read_json_or_null(const std::string& path);
/// `doc`'s member `key`, or null when `doc` is not an object or lacks it.
nlohmann::json member_or_null(const nlohmann::json& doc, const char* key);

/// True on a 64-bit Arm machine (uname's machine name "aarch64").
bool is_aarch64();

/// Compact JSON text: members in key order, invalid UTF-8 replaced, never throws.
std::string to_text(const nlohmann::json& value);
/// Writes `value` into `out` (`size` bytes, NUL-terminated); false when it does not fit.
bool write_text(const nlohmann::json& value, char* out, std::size_t size);
/// Writes a handler's result object; a result that does not fit becomes a 500 status.
void write_result(const nlohmann::json& value, char* result);

}  // namespace lockdown

// Log call sites of this library (colour numbers and marks of its messages).
#include "plugin_log.h"
#define LOCKDOWN_LOG_INFO(...) KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", __VA_ARGS__)
#define LOCKDOWN_LOG_WARN(...) KESTRUM_LOG(3, 3, "<yellow>", "</yellow>", "LOG_WARN", __VA_ARGS__)
