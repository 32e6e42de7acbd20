/*
 * Builds shell command lines and runs them through shared exec helpers; the functions differ in
 * what they keep: the output, the success or nothing.
 */
#include "script.h"

#include <sys/wait.h>

#include <optional>

#include "common.h"
#include "platform.h"

namespace lockdown {

// `fixed` goes in unquoted so that the shell still expands it, as the "$SUDO_USER" in
// kAsDesktopUser requires.
std::string command_line(std::string_view fixed, std::initializer_list<std::string_view> args) {
  std::string line(fixed);
  for (std::string_view arg : args) line += " " + shell_quote(arg);
  return line;
}

std::string capture(const std::string& command, std::size_t buffer_size) {
  // Leaves one byte for the caller's NUL; `buffer_size` must be at least 1, as 0 would wrap
  // around.
  return captureCommand(command, buffer_size - 1);
}

void run(const std::string& command) { execCmdAndGetResult(command.c_str(), nullptr, 0); }

bool run_ok(const std::string& command) {
  // Standard output belongs to the agent's log only as diagnostics: keep stderr.
  int status = execCmd((command + " >/dev/null").c_str());
  // A command ended by a signal has no exit code and counts as failed.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_in_background(const std::string& command) { execCmd((command + " &").c_str()); }

bool is_aarch64() { return kestrum::platform::machine() == std::optional<std::string>("aarch64"); }

}  // namespace lockdown
