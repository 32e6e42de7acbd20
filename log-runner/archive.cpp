/*
 * Packs a finished run folder into the history folder and then deletes it, and reports or waits
 * for a log export. The archive is written under a temporary name and renamed once complete, and
 * the run folder goes only after that rename. Archiving does not check for an export itself, so
 * that is up to the caller.
 */
#include "archive.h"

#include "fs_util.h"
#include "process.h"

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>
#include <unistd.h>

namespace kestrum::log::maintenance {

bool archive_run_directory(const std::string& current_dir, const std::string& history_dir,
                           const std::string& tool, const std::string& run_id, bool interrupted,
                           std::string& archive_path) {
  // The leading R is cut off for the archive name: run R12 of tool build becomes 12-build.tar.zst.
  if (!is_safe_name(tool) || run_id.size() < 2 || run_id[0] != 'R') return false;
  if (!path_is_directory(current_dir + "/" + run_id) || !make_dir_recursive(history_dir))
    return false;

  // zstd, else gzip, else a plain tar: each compressor is tried by starting it.
  const std::string name = history_dir + "/" + run_id.substr(1) + "-" + tool +
                           (interrupted ? "-interrupted" : "");
  const std::vector<std::string> tar = {"tar", "-C", current_dir, "-cf", "-", run_id};
  std::string target;
  std::string tmp;
  auto begin = [&](const char* extension) {
    target = name + extension;
    tmp = target + ".tmp." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
  };
  begin(".tar.zst");
  Ran packed = run_pipeline_quietly(tar, {"zstd", "-q", "-f", "-o", tmp, "-"});
  // Only Ran::missing leads to the next format; another failure returns false and keeps the run
  // folder.
  if (packed == Ran::missing) {
    begin(".tar.gz");
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    packed = out < 0 ? Ran::failed : run_pipeline_quietly(tar, {"gzip", "-c"}, out);
    if (out >= 0) ::close(out);
    if (packed == Ran::missing) ::unlink(tmp.c_str());
  }
  if (packed == Ran::missing) {
    begin(".tar");
    packed = run_quietly({"tar", "-C", current_dir, "-cf", tmp, run_id});
  }
  if (packed != Ran::ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  archive_path = target;
  // remove_all unlinks symbolic links instead of following them.
  std::error_code ec;
  std::filesystem::remove_all(current_dir + "/" + run_id, ec);
  // False here means the folder was not fully deleted, although the archive exists and
  // archive_path is set.
  return !ec;
}

bool export_snapshot_in_progress(const std::string& log_root) {
  return path_is_directory(log_root + "/.export.lock");
}

bool wait_for_export_snapshot(const std::string& log_root) {
  for (int check = 0; check < 100; ++check) {
    if (!export_snapshot_in_progress(log_root)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !export_snapshot_in_progress(log_root);
}

}  // namespace kestrum::log::maintenance
