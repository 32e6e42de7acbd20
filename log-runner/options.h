// The runner's command line.
#pragma once

#include "session.h"
#include "settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrum::log {

struct RunnerOptions {
  session::Mode mode = session::Mode::none;
  std::string log_root;
  std::string settings_file;
  std::string tool_name;
  std::string step_id;
  std::uint64_t settings_reload_sec = 10;
  maintenance::LogSettings limits;  // file, history and free-space limits in bytes
  std::vector<std::string> command;
};

// The three usage lines written on a bad command line.
extern const char* const kUsageText;

// Parses argv[1..]; false on any error or when no mode was given.
bool parse_command_line(int argc, const char* const* argv, RunnerOptions& options);

}  // namespace kestrum::log
