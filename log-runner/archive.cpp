#include "archive.h"

#include "fs_util.h"
#include "process.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace kestrum::log::maintenance {

bool archive_run_directory(const std::string& current_dir, const std::string& history_dir,
                           const std::string& tool, const std::string& run_id, bool interrupted,
                           std::string& archive_path) {
  if (!is_safe_name(tool) || run_id.size() < 2 || run_id[0] != 'R') return false;
  if (!path_is_directory(current_dir + "/" + run_id) || !make_dir_recursive(history_dir))
    return false;

  const bool zstd = program_on_path("zstd");
  const bool gzip = !zstd && program_on_path("gzip");
  const std::string extension = zstd ? ".tar.zst" : gzip ? ".tar.gz" : ".tar";
  const std::string target = history_dir + "/" + run_id.substr(1) + "-" + tool +
                             (interrupted ? "-interrupted" : "") + extension;
  const std::string tmp = target + ".tmp." + std::to_string(::getpid());
  ::unlink(tmp.c_str());

  bool packed;
  if (zstd) {
    packed = run_pipeline_quietly({"tar", "-C", current_dir, "-cf", "-", run_id},
                                  {"zstd", "-q", "-f", "-o", tmp, "-"});
  } else {
    packed = run_quietly({"tar", "-C", current_dir, gzip ? "-czf" : "-cf", tmp, run_id});
  }
  if (!packed || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  archive_path = target;
  // remove_all unlinks symbolic links instead of following them.
  std::error_code ec;
  std::filesystem::remove_all(current_dir + "/" + run_id, ec);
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
