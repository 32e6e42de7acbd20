// Runs the tool's command as a child process and copies everything it prints
// into the run's log file, rotating the file at its size limit.
#pragma once

#include "settings.h"

#include <string>
#include <vector>

namespace kestrum::log {

// Exit statuses of the runner itself when the command cannot be started.
constexpr int kExitMakeDirFailed = 71;
constexpr int kExitOpenLogFailed = 72;
constexpr int kExitPipeFailed = 73;
constexpr int kExitForkFailed = 74;
// A run that succeeded and was archived, but whose log history cannot be kept
// within its limits without deleting that archive.
constexpr int kExitHistoryOverLimits = 75;
// The log could not be started, or part of the command's output could not be
// written, because the disk is full
// even after trimming the history; the command's own status is on standard error.
constexpr int kExitDiskFull = 76;

// Sends SIGTERM and SIGINT that reach the runner on to the running child.
void forward_termination_signals();

// Runs `command` (looked up on $PATH) with standard output and error into
// `log_path`. Answers the child's exit code, 128 + signal when a signal ended
// it, 127 when it could not be executed, or one of the statuses above.
int execute_command(const std::vector<std::string>& command, const std::string& log_path,
                    const std::string& log_root, maintenance::LogSettingsCache& settings);

}  // namespace kestrum::log
