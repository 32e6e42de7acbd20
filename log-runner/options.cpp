#include "options.h"

#include "fs_util.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <CLI/CLI.hpp>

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
  // Everything after "--" is the command, never options of ours.
  int ours = 1;
  while (ours < argc && std::string_view(argv[ours]) != "--") ++ours;
  if (ours < argc) options.command.assign(argv + ours + 1, argv + argc);

  CLI::App app;
  app.set_help_flag();  // a usage error is the only answer besides a run
  for (const ModeOption& m : kModes)
    app.add_flag_callback(std::string(m.name), [&options, mode = m.mode, name = m.name] {
         if (options.mode != Mode::none) throw CLI::ValidationError(std::string(name), "a second mode");
         options.mode = mode;
       })
        ->trigger_on_parse();
  for (auto [name, field] : {std::pair{"--log-root", &options.log_root}, {"--tool-name", &options.tool_name},
                             {"--step-id", &options.step_id}, {"--settings-file", &options.settings_file}})
    app.add_option(name, *field)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // The file size options share one limit: the last one given counts.
  for (const SizeOption& s : kSizes)
    app.add_option_function<std::string>(
           std::string(s.name),
           [&options, s](const std::string& text) {
             std::uint64_t number = 0, bytes = 0;
             if (!maintenance::parse_uint64(text.c_str(), number) ||
                 !maintenance::checked_multiply(number, s.unit, bytes))
               throw CLI::ValidationError(std::string(s.name), "not a size: " + text);
             options.limits.*s.field = bytes;
           })
        ->trigger_on_parse();
  app.add_option_function<std::string>("--settings-reload-sec", [&options](const std::string& text) {
       if (!maintenance::parse_uint64(text.c_str(), options.settings_reload_sec) || options.settings_reload_sec == 0)
         throw CLI::ValidationError("--settings-reload-sec", "not a positive number of seconds: " + text);
     })
      ->trigger_on_parse();

  std::vector<std::string> args(argv + 1, argv + ours);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(args);
  } catch (const CLI::ParseError&) {
    return false;
  }
  return options.mode != Mode::none;
}

}  // namespace kestrum::log
