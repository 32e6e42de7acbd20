#include "history.h"

#include "archive.h"
#include "file_lock.h"
#include "fs_util.h"
#include "process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestrum::log::maintenance {

namespace fs = std::filesystem;

bool should_rotate(int fd, std::uint64_t limit) {
  if (limit == 0) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= limit;
}

bool move_to_history(const std::string& log_path, const std::string& log_root,
                     std::string& piece) {
  piece.clear();
  struct stat st {};
  // Success with an empty `piece` tells the caller that nothing was moved.
  if (::stat(log_path.c_str(), &st) != 0 || st.st_size == 0) return true;

  const std::size_t slash = log_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : log_path.substr(0, slash);
  // For "/r/cpu/R3/out.log" the folder is "/r/cpu/R3" and the base "R3". Without a slash in the
  // folder, npos + 1 wraps to 0 and the whole folder name is the base.
  const std::string base = folder.substr(folder.rfind('/') + 1);
  const std::string history = folder + "/history";
  if (folder.empty() || log_root.empty() || base.empty() || !make_dir_recursive(log_root) ||
      !make_dir_recursive(history))
    return false;

  // Drawn after the folders exist, since the counter and its lock file live in log_root. If the
  // rename below fails, the number is simply lost and leaves a gap.
  const std::uint64_t sequence = next_global_sequence(log_root);
  if (sequence == 0) return false;
  const std::string moved = history + "/" + format_sequence_id(sequence) + "-" + base + "-" +
                            current_filename_timestamp() + ".log";
  // A descriptor already open on the log follows the file into history, so a writer must reopen
  // log_path to start a new log.
  if (::rename(log_path.c_str(), moved.c_str()) != 0) return false;
  piece = moved;
  return true;
}

void compress_pieces(const std::vector<std::string>& pieces, const std::string& log_root,
                     std::uint64_t total_max_bytes, std::uint64_t keep_free_bytes) {
  if (pieces.empty()) return;
  // One compressor for them all: its start costs more than a small piece.
  // A failed compressor leaves a piece as it is; it still counts as history.
  const auto run_on_pieces = [&](std::vector<std::string> argv) {
    argv.insert(argv.end(), pieces.begin(), pieces.end());
    return run_quietly(argv);
  };
  const std::string& newest = pieces.back();
  std::string kept = newest;
  const Ran zstd = run_on_pieces({"zstd", "-q", "--rm"});
  if (zstd == Ran::missing) run_on_pieces({"gzip", "-f"});
  // A compressor that failed half-way (a full disk) may leave its output
  // beside a piece it did not remove: that output is not the piece.
  for (const std::string& piece : pieces) {
    struct stat st {};
    if (::stat(piece.c_str(), &st) != 0) continue;
    for (const char* extension : {".zst", ".gz"}) ::unlink((piece + extension).c_str());
  }
  for (const char* extension : {".zst", ".gz"}) {
    struct stat st {};
    if (::stat((newest + extension).c_str(), &st) == 0 && ::stat(newest.c_str(), &st) != 0) {
      kept = newest + extension;
      break;
    }
  }
  cleanup_history_logs(log_root, total_max_bytes, keep_free_bytes, kept);
}

bool rotate_current_log(const std::string& log_path, const std::string& log_root,
                        std::uint64_t total_max_bytes, std::uint64_t keep_free_bytes) {
  std::string piece;
  if (!move_to_history(log_path, log_root, piece)) return false;
  if (!piece.empty()) compress_pieces({piece}, log_root, total_max_bytes, keep_free_bytes);
  return true;
}

// Takes off one compression suffix, checks the ending and reads the digits before the first dash:
// "000012-R3.log.zst" gives 12, while "12-a.log.gz.zst" still ends in ".gz" and is refused.
bool history_sequence(const std::string& file_name, std::uint64_t& sequence) {
  std::string_view name = file_name;
  for (std::string_view suffix : {".zst", ".gz"}) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  if (!name.ends_with(".log") && !name.ends_with(".tar")) return false;
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  const std::string_view digits = name.substr(0, dash);
  // With only digits left, overflow is the one way parse_uint64 can fail below.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Absurdly long numbers sort last instead of being ignored.
  if (!parse_uint64(digits, sequence)) sequence = UINT64_MAX;
  return true;
}

namespace {

// Adds the history pieces in `folder` and in every folder below it. Other
// runners add and remove files meanwhile: a folder or entry that cannot be
// read (vanished, refused, too deep to name) is skipped alone, never the rest.
void collect_below(const fs::path& folder, std::vector<HistoryLog>& pieces) {
  // `ec` belongs to the walk and ends this folder alone; `status_ec` belongs to one entry and must
  // not stop the loop.
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    // Tested before is_directory, which follows links: a link to a parent folder would otherwise
    // recurse in circles or lead out of the log root.
    if (it->is_symlink(status_ec)) continue;
    if (it->is_directory(status_ec)) {
      collect_below(it->path(), pieces);
      continue;
    }
    if (folder.filename() != "history" || !it->is_regular_file(status_ec)) continue;
    HistoryLog piece;
    if (!history_sequence(it->path().filename().string(), piece.sequence)) continue;
    const auto size = fs::file_size(it->path(), status_ec);
    if (status_ec) continue;
    piece.path = it->path().string();
    piece.size = size;
    pieces.push_back(std::move(piece));
  }
}

}  // namespace

std::vector<HistoryLog> collect_history_logs(const std::string& log_root) {
  std::vector<HistoryLog> pieces;
  collect_below(log_root, pieces);
  std::sort(pieces.begin(), pieces.end(), [](const HistoryLog& a, const HistoryLog& b) {
    // The path settles equal numbers, so the order does not depend on how the folders were read.
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.path < b.path;
  });
  return pieces;
}

std::uint64_t free_space_bytes(const std::string& path) {
  struct statvfs st {};
  // An unknown amount counts as plenty, so a failed query never causes a deletion.
  if (::statvfs(path.c_str(), &st) != 0) return UINT64_MAX;
  std::uint64_t bytes = 0;
  if (!checked_multiply(st.f_bavail, st.f_frsize, bytes)) return UINT64_MAX;
  return bytes;
}

Trim cleanup_history_logs(const std::string& log_root, std::uint64_t total_max_bytes,
                          std::uint64_t keep_free_bytes, const std::string& keep,
                          const FreeSpaceProbe& free_space) {
  if (total_max_bytes == 0 && keep_free_bytes == 0) return Trim::done;
  if (!path_is_directory(log_root) || export_snapshot_in_progress(log_root)) return Trim::skipped;
  // Taken before the scan, so no other cleaner deletes pieces between listing them and adding up
  // their sizes.
  FileLock lock(log_root + "/.cleanup.lock", FileLock::Wait::non_blocking);
  if (!lock.locked()) return Trim::skipped;

  const std::vector<HistoryLog> pieces = collect_history_logs(log_root);
  std::uint64_t total = 0;
  for (const HistoryLog& piece : pieces)
    total = piece.size > UINT64_MAX - total ? UINT64_MAX : total + piece.size;

  // A limit of 0 switches its half off, and a total exactly at the limit still holds. The total is
  // kept by subtraction, whereas free space is asked for again on each call.
  const auto over_limits = [&] {
    return (total_max_bytes != 0 && total > total_max_bytes) ||
           (keep_free_bytes != 0 && free_space(log_root) < keep_free_bytes);
  };
  for (const HistoryLog& piece : pieces) {
    if (!over_limits()) return Trim::done;
    // Compared in normal form, since "root//t/x" and "root/t/x" name the same file but differ as
    // text.
    if (!keep.empty() &&
        fs::path(piece.path).lexically_normal() == fs::path(keep).lexically_normal())
      continue;
    // Only a piece really deleted lowers the total. The min keeps a total that was capped at
    // UINT64_MAX from wrapping below zero.
    if (::unlink(piece.path.c_str()) == 0) total -= std::min(total, piece.size);
  }
  // Asked once more because the last deletion may have been the one that sufficed.
  return over_limits() ? Trim::over_limits : Trim::done;
}

}  // namespace kestrum::log::maintenance
