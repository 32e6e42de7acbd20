/*
 * Starts, stops and queries systemd units by running systemctl as a child process. All calls go
 * through one helper that turns a failed launch or a bad exit into text, which the public
 * functions log instead of passing on. Stop_daemon asks ifFleetmindAgentActive first unless it is
 * forced.
 */
#include "daemon_ctrl.h"

#include <string>
#include <vector>

#include "pro_exec.h"
#include "root_dir.h"
#include "run_log.h"

namespace kestrum::daemon_ctrl {
namespace {

constexpr const char* kServiceUnit = "kestrum";
constexpr const char* kFleetAgentUnit = "fmagent";

// Three results are told apart: not started with an error, started with an error for a bad end,
// and started with an empty error for success.
struct SystemctlRun {
  bool started = false;
  std::string error;  // why it could not run, or how it ended when not 0
  pro_exec::Outcome outcome;
};

SystemctlRun systemctl(std::vector<std::string> args) {
  SystemctlRun run;
  try {
    run.outcome = pro_exec::run_to_end({"systemctl", std::move(args), "", false, true, {}, {}});
    run.started = true;
    if (!run.outcome.ok()) run.error = run.outcome.describe();
  } catch (const std::system_error& e) {
    // A missing program gets its own wording; other launch errors keep the system's text.
    run.error = e.code() == std::errc::no_such_file_or_directory
                    ? "exec: \"systemctl\": executable file not found in $PATH"
                    : e.what();
  }
  return run;
}

// For " active\n" the first kept index is 1 and the last is 6, so substr(1, 6) gives "active".
// Text of white space only gives an empty string.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

}  // namespace

void Run_daemon() {
  auto run = systemctl({"start", kServiceUnit});
  if (!run.started)
    runlog::logf("failed to run systemctl: {}", run.error);
  else if (!run.error.empty())
    runlog::logf("systemctl finished with non-zero: {} ", run.error);
  runlog::logf("Status is: {} ", run.outcome.output);
}

void Stop_daemon(bool force) {
  // The order matters: with force set, the short circuit skips the query altogether.
  if (!force && ifFleetmindAgentActive()) return;
  runlog::log("FleetmindAgent inactive, stop kestrum");
  auto run = systemctl({"stop", kServiceUnit});
  if (!run.started)
    runlog::logf("failed to run systemctl: {}", run.error);
  else if (!run.error.empty())
    runlog::logf("systemctl finished with non-zero: {}\n", run.error);
  runlog::logf("Stop kestrum Msg: {} ", run.outcome.output);
}

bool ifFleetmindAgentActive() {
  auto run = systemctl({"check", kFleetAgentUnit});
  if (!run.started) {
    runlog::logf("failed to run systemctl: {}", run.error);
    return false;
  }
  // A bad exit reads as not active, and so does a failed launch above, so an unforced Stop_daemon
  // then goes on to stop the service.
  if (!run.error.empty()) {
    runlog::logf("systemctl finished with non-zero: {}\n", run.error);
    return false;
  }
  runlog::logf("check fmagent Status is: {}", run.outcome.output);
  // The whole trimmed output must match, so any extra line makes this false.
  bool active = trim(run.outcome.output) == "active";
  runlog::logf("check fmagent result {}", active);
  return active;
}

}  // namespace kestrum::daemon_ctrl
