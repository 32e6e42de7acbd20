// Running Lockdown's scripts: the fixed command prefixes and a capture into a
// fixed-size buffer, as the state rules expect (newlines removed, cut to fit).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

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

/// True on a 64-bit Arm machine (uname's machine name "aarch64").
bool is_aarch64();

}  // namespace lockdown
