// Run folders and their state files: where a tool's runs live, the owner
// marker of a run and the tool's active-run file.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kestrum::log::session {

std::string tool_root_path(const std::string& log_root, const std::string& tool);
std::string tool_current_path(const std::string& log_root, const std::string& tool);
std::string tool_history_path(const std::string& log_root, const std::string& tool);
std::string run_dir_path(const std::string& log_root, const std::string& tool,
                         const std::string& run_id);
std::string run_current_log_path(const std::string& run_dir);
std::string run_step_log_path(const std::string& run_dir, const std::string& step_id);

// "R" + the sequence number with at least 6 digits.
std::string make_run_id(std::uint64_t sequence);
// Longer than one character, "R", then decimal digits only.
bool is_run_id(const std::string& text);

// Creates a new run of `tool` owned by `owner_pid`: draws the run id, makes
// the run folder with its owner marker and the tool's history folder.
bool create_run_directory(const std::string& log_root, const std::string& tool, pid_t owner_pid,
                          std::string& run_id, std::string& run_dir);

struct ActiveRun {
  std::string run_id;
  pid_t pid = 0;
};

// The tool's "/.active_run" file, replaced whole by rename.
bool write_active_run_state(const std::string& log_root, const std::string& tool,
                            const std::string& run_id, pid_t owner_pid);
// False when the file is missing, unreadable or does not parse.
bool read_active_run_state(const std::string& log_root, const std::string& tool,
                           ActiveRun& active);
void clear_active_run_state(const std::string& log_root, const std::string& tool);

// The pid recorded in a run folder's "/.active" owner marker (false when unreadable).
bool read_owner_marker(const std::string& run_dir, pid_t& pid);

// A pid above 0 that a null signal reaches (or is refused only for permission).
bool process_is_alive(pid_t pid);
bool active_run_owner_is_alive(const ActiveRun& active);

}  // namespace kestrum::log::session
