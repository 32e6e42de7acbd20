// kestrum_log_runner: runs a tool's command with its output kept in managed,
// rotated and archived log folders under a log root.
#include "command.h"
#include "history.h"
#include "options.h"
#include "session.h"

#include <cstdio>
#include <unistd.h>

using namespace kestrum::log;

// Prepares the session, runs the command, then archives and trims when the session is to be
// finished here. Bad usage answers 2, a failed preparation its own status, and otherwise the
// command's status is passed on.
int main(int argc, char** argv) {
  RunnerOptions options;
  if (!parse_command_line(argc, argv, options)) {
    std::fputs(kUsageText, stderr);
    return 2;
  }

  session::SessionRequest request;
  request.mode = options.mode;
  request.log_root = options.log_root;
  request.tool_name = options.tool_name;
  request.step_id = options.step_id;
  request.has_command = !options.command.empty();

  const session::SessionResult prepared = session::prepare_session(request, ::getpid(), ::getppid());
  // A message takes precedence over the usage text, which is printed only for status 2 without
  // one.
  if (prepared.status != 0) {
    if (!prepared.message.empty())
      std::fprintf(stderr, "%s\n", prepared.message.c_str());
    else if (prepared.status == 2)
      std::fputs(kUsageText, stderr);
    return prepared.status;
  }
  // Some requests are complete once prepared; they end here without starting a child.
  if (!prepared.run_command) {
    if (!prepared.message.empty()) std::printf("%s\n", prepared.message.c_str());
    return 0;
  }

  // Set up before the child starts, so that a signal arriving early in the run is covered too.
  forward_termination_signals();
  maintenance::LogSettingsCache settings(options.settings_file, options.settings_reload_sec,
                                         options.limits);
  int status = execute_command(options.command, prepared.log_path, options.log_root, settings);

  if (prepared.finish_after) {
    const session::SessionResult finished =
        session::finish_single_session(options.log_root, options.tool_name, prepared.run_id);
    // A failed finish is reported but leaves the command's status as it is, and trimming is
    // skipped.
    if (finished.status != 0) {
      std::fprintf(stderr, "%s\n", finished.message.c_str());
    } else {
      if (!finished.message.empty()) std::printf("%s\n", finished.message.c_str());
      // Asks the cache instead of options.limits, so that values from the settings file apply to
      // this trim as well.
      const maintenance::LogSettings& limits = settings.get();
      // The archive just reported is never trimmed: its path must name a file.
      if (maintenance::cleanup_history_logs(options.log_root, limits.total_max_bytes,
                                            limits.keep_free_bytes, finished.message) ==
          maintenance::Trim::over_limits) {
        std::fprintf(stderr,
                     "log history under %s is over its size or free-space limit even without "
                     "older runs; kept this run's archive %s\n",
                     options.log_root.c_str(), finished.message.c_str());
        // Only a success is replaced: 0 becomes 75, while a command that failed with 3 still
        // answers 3.
        if (status == 0) status = kExitHistoryOverLimits;
      }
    }
  }
  return status;
}
