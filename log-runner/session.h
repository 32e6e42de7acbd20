// Run bookkeeping: what each mode of the runner does to the log root before
// and after its command, and recovery of runs whose owner died.
#pragma once

#include <string>
#include <sys/types.h>

namespace kestrum::log::session {

// The runner's modes, in the order of their numbers.
enum class Mode {
  none = -1,
  single = 0,
  single_start,
  single_run,
  single_finish,
  sequence_start,
  sequence_step_current_log_path,
  sequence_step,
  sequence_finish,
};

bool mode_needs_step_id(Mode mode);
bool mode_needs_command(Mode mode);

struct SessionRequest {
  Mode mode = Mode::none;
  std::string log_root;
  std::string tool_name;
  std::string step_id;
  bool has_command = false;
};

struct SessionResult {
  int status = 0;  // 0 = proceed; else the runner's exit status
  bool run_command = false;
  bool finish_after = false;
  std::string run_id;
  std::string log_path;
  std::string message;
};

bool request_is_valid(const SessionRequest& request, bool needs_step_id, bool needs_command);

// Decides what the call does; see the mode table of the command line.
SessionResult prepare_session(const SessionRequest& request, pid_t self_pid, pid_t parent_pid);

// Archives a "--single" run after its command has ended.
SessionResult finish_single_session(const std::string& log_root, const std::string& tool,
                                    const std::string& run_id);

// Waits for an export snapshot, takes the cleanup lock and archives the run;
// `kind` ("run", "single run", "sequence run") names it in messages.
SessionResult finish_active_session(const std::string& log_root, const std::string& tool,
                                    const std::string& run_id, const std::string& kind);

// Archives a run folder into the tool's history (as "-interrupted" on request).
bool archive_active_run(const std::string& log_root, const std::string& tool,
                        const std::string& run_id, bool interrupted, std::string& archive_path);

// Archives as interrupted every run of `tool` (every tool when empty) whose
// owner marker is missing, unreadable or names a dead process.
void recover_orphan_runs(const std::string& log_root, const std::string& tool);

}  // namespace kestrum::log::session
