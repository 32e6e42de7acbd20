/*
 * Fills a RunnerOptions in one pass over the arguments from left to right. Mode and size options
 * are looked up in two constant tables, text options in a chain of comparisons, and a word that
 * matches nothing fails the parse. Values are stored as they are met, so after a false return the
 * struct may hold part of the line. Whether the mode fits the step id or the command is not
 * checked here, only that exactly one mode was given.
 */
#include "options.h"

#include "fs_util.h"

#include <string_view>

namespace kestrum::log {

using session::Mode;

const char* const kUsageText =
    "Usage: kestrum_log_runner <mode> --log-root <dir> --tool-name <name> [options]\n"
    "Modes: --single, --single-start, --single-run, --single-finish,\n"
    "       --sequence-start, --sequence-step-current-log-path, --sequence-step, "
    "--sequence-finish\n";

namespace {

struct ModeOption {
  std::string_view name;
  Mode mode;
};
constexpr ModeOption kModes[] = {
    {"--single", Mode::single},
    {"--single-start", Mode::single_start},
    {"--single-run", Mode::single_run},
    {"--single-finish", Mode::single_finish},
    {"--sequence-start", Mode::sequence_start},
    {"--sequence-step-current-log-path", Mode::sequence_step_current_log_path},
    {"--sequence-step", Mode::sequence_step},
    {"--sequence-finish", Mode::sequence_finish},
};

struct SizeOption {
  std::string_view name;
  std::uint64_t unit;
  // A pointer to member lets several options write one limit: the three --file-max options share
  // file_max_bytes, so the last on the line wins.
  std::uint64_t maintenance::LogSettings::*field;
};
constexpr SizeOption kSizes[] = {
    {"--file-max-bytes", 1, &maintenance::LogSettings::file_max_bytes},
    {"--file-max-kb", 1024, &maintenance::LogSettings::file_max_bytes},
    {"--file-max-mb", 1048576, &maintenance::LogSettings::file_max_bytes},
    {"--root-max-mb", 1048576, &maintenance::LogSettings::total_max_bytes},
    {"--keep-free-mb", 1048576, &maintenance::LogSettings::keep_free_bytes},
};

}  // namespace

bool parse_command_line(int argc, const char* const* argv, RunnerOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;

    if (arg == "--") {
      options.command.assign(argv + i + 1, argv + argc);
      break;
    }
    bool matched = false;
    for (const ModeOption& m : kModes) {
      if (arg != m.name) continue;
      // Also refuses the same mode given twice, because the first one has already replaced
      // Mode::none.
      if (options.mode != Mode::none) return false;  // a second mode
      options.mode = m.mode;
      matched = true;
    }
    if (matched) continue;

    std::string* text_field = arg == "--log-root"        ? &options.log_root
                              : arg == "--tool-name"     ? &options.tool_name
                              : arg == "--step-id"       ? &options.step_id
                              : arg == "--settings-file" ? &options.settings_file
                                                         : nullptr;
    if (text_field != nullptr) {
      if (value == nullptr) return false;
      *text_field = value;
      // Steps over the value, which is taken whatever it looks like: "--log-root --single" makes
      // "--single" the root and sets no mode.
      ++i;
      continue;
    }
    for (const SizeOption& s : kSizes) {
      if (arg != s.name) continue;
      std::uint64_t number = 0;
      std::uint64_t bytes = 0;
      // The product is checked as well as the number: 17592186044416 fits in 64 bits, but times
      // 1048576 it is 2^64, one too many.
      if (value == nullptr || !maintenance::parse_uint64(value, number) ||
          !maintenance::checked_multiply(number, s.unit, bytes))
        return false;
      options.limits.*s.field = bytes;
      matched = true;
    }
    if (matched) {
      ++i;
      continue;
    }
    if (arg == "--settings-reload-sec") {
      if (value == nullptr || !maintenance::parse_uint64(value, options.settings_reload_sec) ||
          options.settings_reload_sec == 0)
        return false;
      ++i;
      continue;
    }
    return false;
  }
  return options.mode != Mode::none;
}

}  // namespace kestrum::log
