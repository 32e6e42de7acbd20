#include "session.h"

#include "archive.h"
#include "command.h"
#include "file_lock.h"
#include "fs_util.h"
#include "session_state.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace kestrum::log::session {

namespace mt = kestrum::log::maintenance;

bool mode_needs_step_id(Mode mode) {
  return mode == Mode::sequence_step_current_log_path || mode == Mode::sequence_step;
}

bool mode_needs_command(Mode mode) {
  return mode == Mode::single || mode == Mode::single_run || mode == Mode::sequence_step;
}

// A step id and a command must be present exactly when the mode needs them, so a command given to
// --single-start is refused like a missing one for --single-run. The names are checked because
// they become parts of paths.
bool request_is_valid(const SessionRequest& request, bool needs_step_id, bool needs_command) {
  if (request.mode == Mode::none || request.log_root.empty() || request.tool_name.empty())
    return false;
  if (needs_step_id != !request.step_id.empty() || needs_command != request.has_command)
    return false;
  return mt::is_safe_name(request.tool_name) && (!needs_step_id || mt::is_safe_name(request.step_id));
}

bool archive_active_run(const std::string& log_root, const std::string& tool,
                        const std::string& run_id, bool interrupted, std::string& archive_path) {
  return mt::archive_run_directory(tool_current_path(log_root, tool),
                                   tool_history_path(log_root, tool), tool, run_id, interrupted,
                                   archive_path);
}

namespace {

SessionResult failure(int status, std::string message = {}) {
  SessionResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// A run folder that cannot be made; a full disk is said as such.
SessionResult no_run_folder() {
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT)
    return failure(kExitDiskFull, std::string("cannot make the run folder: ") + std::strerror(error));
  return failure(71);
}

// Expects the caller to hold the cleanup lock. A tool without a current folder sets `ec`, and the
// loop ends before its first round.
void recover_tool(const std::string& log_root, const std::string& tool) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string current = tool_current_path(log_root, tool);
  for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string run_id = it->path().filename().string();
    const std::string run_dir = current + "/" + run_id;
    pid_t owner = 0;
    // The run id test also passes over the hidden staging folders of create_run_directory(), which
    // may not have their owner marker yet.
    if (!is_run_id(run_id) || !mt::path_is_directory(run_dir)) continue;
    if (read_owner_marker(run_dir, owner) && process_is_alive(owner)) continue;
    std::string archive;
    // The result is ignored so that one run that can't be archived doesn't keep the others from
    // recovery.
    archive_active_run(log_root, tool, run_id, true, archive);
  }
}

// Finishing waits for the cleanup lock a while instead of failing at once:
// two runs of different tools that end together must both be archived.
std::unique_ptr<mt::FileLock> take_cleanup_lock_patiently(const std::string& log_root) {
  const std::string path = log_root + "/.cleanup.lock";
  // 500 tries with 20 ms between them make about 10 seconds before giving up with a null pointer.
  for (int attempt = 0; attempt < 500; ++attempt) {
    auto lock = std::make_unique<mt::FileLock>(path, mt::FileLock::Wait::non_blocking);
    if (lock->locked()) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

SessionResult start_run(const SessionRequest& request, pid_t parent_pid) {
  const std::string& root = request.log_root;
  const std::string& tool = request.tool_name;
  ActiveRun active;
  if (read_active_run_state(root, tool, active) && active_run_owner_is_alive(active) &&
      mt::path_is_directory(run_dir_path(root, tool, active.run_id)))
    return failure(1, "active run already exists for tool " + tool + ": " + active.run_id);

  recover_orphan_runs(root, tool);
  clear_active_run_state(root, tool);
  // The calling script owns the run: it outlives this runner process.
  SessionResult result;
  std::string run_dir;
  if (!create_run_directory(root, tool, parent_pid, result.run_id, run_dir) ||
      !write_active_run_state(root, tool, result.run_id, parent_pid))
    return no_run_folder();
  result.message =
      request.mode == Mode::single_start ? run_current_log_path(run_dir) : result.run_id;
  return result;
}

SessionResult continue_run(const SessionRequest& request) {
  const std::string& root = request.log_root;
  const std::string& tool = request.tool_name;
  const bool finishing = request.mode == Mode::single_finish || request.mode == Mode::sequence_finish;
  ActiveRun active;
  // Finishing without a readable record succeeds with an empty result, so a second finish after a
  // successful one is no error. The other modes need the run and fail.
  if (!read_active_run_state(root, tool, active))
    return finishing ? SessionResult {} : failure(1, "no active run for tool " + tool);
  if (finishing)
    return finish_active_session(
        root, tool, active.run_id,
        request.mode == Mode::single_finish ? "single run" : "sequence run");

  const std::string run_dir = run_dir_path(root, tool, active.run_id);
  if (!mt::path_is_directory(run_dir))
    return failure(1, "active run directory is missing for tool " + tool);

  SessionResult result;
  result.run_id = active.run_id;
  switch (request.mode) {
    // Only reports the path: run_command stays false, and nothing is created here.
    case Mode::sequence_step_current_log_path:
      result.message = run_step_log_path(run_dir, request.step_id);
      break;
    case Mode::single_run:
      result.run_command = true;
      result.log_path = run_current_log_path(run_dir);
      break;
    // No other mode gets here: prepare_session() handles the single and start modes itself, an
    // invalid request is refused before, and the finishing modes have returned above.
    default:  // sequence_step
      result.run_command = true;
      result.log_path = run_step_log_path(run_dir, request.step_id);
      break;
  }
  return result;
}

}  // namespace

void recover_orphan_runs(const std::string& log_root, const std::string& tool) {
  if (!mt::path_is_directory(log_root)) return;
  // Held until this function returns, so it covers all the tools of a full pass.
  mt::FileLock lock(log_root + "/.cleanup.lock", mt::FileLock::Wait::non_blocking);
  if (!lock.locked()) return;
  if (!tool.empty()) {
    recover_tool(log_root, tool);
    return;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(log_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names with a leading dot, such as the lock file's own, are not tools.
    if (name[0] != '.' && mt::is_safe_name(name) && mt::path_is_directory(it->path().string()))
      recover_tool(log_root, name);
  }
}

SessionResult finish_active_session(const std::string& log_root, const std::string& tool,
                                    const std::string& run_id, const std::string& kind) {
  // This wait comes before the lock is taken, so other runs can still use the lock meanwhile.
  if (!mt::wait_for_export_snapshot(log_root))
    return failure(1, "log export snapshot is still in progress under " + log_root);
  const auto lock = take_cleanup_lock_patiently(log_root);
  if (!lock) return failure(1, "failed to acquire cleanup lock under " + log_root);

  SessionResult result;
  // On success the message is the path of the archive. On failure the active run record stays, so
  // the finish can be called again.
  if (!archive_active_run(log_root, tool, run_id, false, result.message))
    return failure(1, "failed to archive " + kind + " " + run_id + " for tool " + tool);
  ActiveRun active;
  // Cleared only when the record names this very run: a --single run finishing beside a started
  // run of the same tool must not remove that run's record.
  if (read_active_run_state(log_root, tool, active) && active.run_id == run_id)
    clear_active_run_state(log_root, tool);
  result.run_id = run_id;
  return result;
}

SessionResult finish_single_session(const std::string& log_root, const std::string& tool,
                                    const std::string& run_id) {
  return finish_active_session(log_root, tool, run_id, "run");
}

SessionResult prepare_session(const SessionRequest& request, pid_t self_pid, pid_t parent_pid) {
  if (!request_is_valid(request, mode_needs_step_id(request.mode),
                        mode_needs_command(request.mode)))
    return failure(2);

  switch (request.mode) {
    case Mode::single: {
      recover_orphan_runs(request.log_root, request.tool_name);
      SessionResult result;
      std::string run_dir;
      if (!create_run_directory(request.log_root, request.tool_name, self_pid, result.run_id,
                                run_dir))
        return no_run_folder();
      result.run_command = true;
      result.finish_after = true;
      result.log_path = run_current_log_path(run_dir);
      return result;
    }
    case Mode::single_start:
    case Mode::sequence_start:
      return start_run(request, parent_pid);
    default:
      return continue_run(request);
  }
}

}  // namespace kestrum::log::session
