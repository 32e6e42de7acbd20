/*
 * Holds the folder layout of the runs and the two small files that say who owns them. A live run
 * sits in <log root>/<tool>/current/<run id>, with the tool's history folder beside current. The
 * .active file in a run folder names the owning process, which orphan recovery tests with
 * process_is_alive(); .active_run in the tool's folder names the run that later calls continue.
 * Both are written atomically and read back by searching for known keys rather than with a JSON
 * parser, and a damaged file makes the read return false.
 */
#include "session_state.h"

#include "file_lock.h"
#include "fs_util.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace kestrum::log::session {

namespace mt = kestrum::log::maintenance;

std::string tool_root_path(const std::string& log_root, const std::string& tool) {
  return log_root + "/" + tool;
}
std::string tool_current_path(const std::string& log_root, const std::string& tool) {
  return tool_root_path(log_root, tool) + "/current";
}
std::string tool_history_path(const std::string& log_root, const std::string& tool) {
  return tool_root_path(log_root, tool) + "/history";
}
std::string run_dir_path(const std::string& log_root, const std::string& tool,
                         const std::string& run_id) {
  return tool_current_path(log_root, tool) + "/" + run_id;
}
std::string run_current_log_path(const std::string& run_dir) { return run_dir + "/current.log"; }
std::string run_step_log_path(const std::string& run_dir, const std::string& step_id) {
  return run_dir + "/" + step_id + "/current.log";
}

std::string make_run_id(std::uint64_t sequence) { return "R" + mt::format_sequence_id(sequence); }

// Accepts "R7" but not "R", "r7" or "R7.new". With only digits after the R there can be no slash
// or dot, so an accepted id stays inside the folder it is joined to.
bool is_run_id(const std::string& text) {
  return text.size() > 1 && text[0] == 'R' &&
         text.find_first_not_of("0123456789", 1) == std::string::npos;
}

namespace {

// Only the pid is read back by the functions here; started_at is written for whoever looks at the
// file.
std::string owner_marker_text(pid_t pid) {
  return "{\n  \"pid\": " + std::to_string(pid) + ",\n  \"started_at\": \"" +
         mt::current_timestamp() + "\"\n}\n";
}

// The text between the first two double quotes after `"key"` and a colon.
bool find_quoted_value(const std::string& text, const std::string& key, std::string& value) {
  const std::size_t at = text.find("\"" + key + "\"");
  if (at == std::string::npos) return false;
  // The 2 counts the quotes around the key.
  const std::size_t colon = text.find(':', at + key.size() + 2);
  if (colon == std::string::npos) return false;
  // Takes the next quote wherever it stands: for `"run_id": 5, "pid": 7` the value is "pid", which
  // the caller then refuses with is_run_id().
  const std::size_t open = text.find('"', colon + 1);
  if (open == std::string::npos) return false;
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return false;
  value = text.substr(open + 1, close - open - 1);
  return true;
}

// The decimal digits after `"key"` and a colon, blanks and line breaks skipped.
bool find_pid_value(const std::string& text, pid_t& pid) {
  const std::size_t at = text.find("\"pid\"");
  if (at == std::string::npos) return false;
  const std::size_t colon = text.find(':', at + 5);
  if (colon == std::string::npos) return false;
  std::size_t i = text.find_first_not_of(" \t\r\n", colon + 1);
  if (i == std::string::npos) return false;
  std::size_t end = i;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  std::uint64_t number = 0;
  // For "-5" the run of digits is empty and the parse fails. The upper bound keeps the cast to
  // pid_t from turning negative, which kill() would take for a process group.
  if (!mt::parse_uint64(std::string_view(text).substr(i, end - i), number) || number > INT32_MAX)
    return false;
  pid = static_cast<pid_t>(number);
  return true;
}

}  // namespace

bool create_run_directory(const std::string& log_root, const std::string& tool, pid_t owner_pid,
                          std::string& run_id, std::string& run_dir) {
  if (!mt::is_safe_name(tool) || !mt::make_dir_recursive(log_root)) return false;
  const std::uint64_t sequence = mt::next_global_sequence(log_root);
  // Sequence 0 means that no number could be had, so no run gets the id of zero.
  if (sequence == 0) return false;
  const std::string id = make_run_id(sequence);
  const std::string current = tool_current_path(log_root, tool);
  const std::string final_dir = current + "/" + id;
  // The folder gets its owner marker under a hidden name and appears under its
  // run id only when complete: orphan recovery in another runner would
  // otherwise take a fresh folder without marker for a dead run.
  const std::string staging = current + "/." + id + ".new";
  std::error_code ec;
  // The rename must stay last, as it makes the run visible to recovery. Both names lie in the same
  // folder, so it happens in one step.
  if (!mt::make_dir_recursive(staging) || !mt::make_dir_recursive(tool_history_path(log_root, tool)) ||
      !mt::write_file_atomically(staging + "/.active", owner_marker_text(owner_pid)) ||
      ::rename(staging.c_str(), final_dir.c_str()) != 0) {
    // The error code overload doesn't throw, and a staging folder that was never made is no
    // problem for it.
    std::filesystem::remove_all(staging, ec);
    return false;
  }
  // The outputs are set only now, so a failed call leaves the caller's strings unchanged.
  run_id = id;
  run_dir = final_dir;
  return true;
}

bool write_active_run_state(const std::string& log_root, const std::string& tool,
                            const std::string& run_id, pid_t owner_pid) {
  const std::string text = "{\n  \"run_id\": \"" + run_id + "\",\n  \"pid\": " +
                           std::to_string(owner_pid) + ",\n  \"started_at\": \"" +
                           mt::current_timestamp() + "\"\n}\n";
  return mt::write_file_atomically(tool_root_path(log_root, tool) + "/.active_run", text);
}

bool read_active_run_state(const std::string& log_root, const std::string& tool,
                           ActiveRun& active) {
  std::string text;
  if (!mt::read_file(tool_root_path(log_root, tool) + "/.active_run", text)) return false;
  // Parsed into a local first, so `active` keeps its old content when the file is damaged.
  ActiveRun parsed;
  // The run id becomes part of paths that are archived and deleted: anything
  // but a run id counts as a damaged file.
  if (!find_quoted_value(text, "run_id", parsed.run_id) || !is_run_id(parsed.run_id) ||
      !find_pid_value(text, parsed.pid))
    return false;
  active = parsed;
  return true;
}

void clear_active_run_state(const std::string& log_root, const std::string& tool) {
  ::unlink((tool_root_path(log_root, tool) + "/.active_run").c_str());
}

bool read_owner_marker(const std::string& run_dir, pid_t& pid) {
  std::string text;
  return mt::read_file(run_dir + "/.active", text) && find_pid_value(text, pid);
}

bool process_is_alive(pid_t pid) {
  // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does but
  // belongs to another user. The test for a positive pid must come first, because kill() takes 0
  // for the caller's own process group and would succeed.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool active_run_owner_is_alive(const ActiveRun& active) { return process_is_alive(active.pid); }

}  // namespace kestrum::log::session
