// Rotation of a growing log file and trimming of the log root's history
// (rotated pieces and run archives, both named "<sequence>-...").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrum::log::maintenance {

struct HistoryLog {
  std::string path;
  std::uint64_t sequence = 0;
  std::uint64_t size = 0;
};

// True when the open log file `fd` has reached `limit` bytes (never for 0).
bool should_rotate(int fd, std::uint64_t limit);

// Moves the log file into its folder's "history" as
// "<sequence>-<folder name>-<time>.log" and names the new piece in `piece`
// (empty when the log file is missing or empty: nothing to move).
bool move_to_history(const std::string& log_path, const std::string& log_root,
                     std::string& piece);

// Compresses pieces of the history with one compressor (zstd, else gzip; a
// failed compressor leaves a piece as it is) and trims the history, keeping
// the last piece, the newest.
void compress_pieces(const std::vector<std::string>& pieces, const std::string& log_root,
                     std::uint64_t total_max_bytes, std::uint64_t keep_free_bytes);

// Both of the above: moves the log file into its folder's "history" as
// "<sequence>-<folder name>-<time>.log", compresses it (zstd, else gzip) and
// trims the history, keeping the new piece. A missing or empty log file needs
// nothing.
bool rotate_current_log(const std::string& log_path, const std::string& log_root,
                        std::uint64_t total_max_bytes, std::uint64_t keep_free_bytes);

// The sequence number of a history file name, when it is one: the name less
// a final ".zst"/".gz" ends in ".log" or ".tar" and starts with digits and "-".
bool history_sequence(const std::string& file_name, std::uint64_t& sequence);

// Every history piece under `log_root`, ordered by sequence number, then path.
std::vector<HistoryLog> collect_history_logs(const std::string& log_root);

// Free bytes for unprivileged users on the file system of a path.
using FreeSpaceProbe = std::function<std::uint64_t(const std::string&)>;
std::uint64_t free_space_bytes(const std::string& path);

// What trimming left behind.
enum class Trim {
  done,         // the limits hold (or none is set)
  skipped,      // an export snapshot or another cleaner was at work
  over_limits,  // everything that may go went, and the limits still do not hold
};
// Deletes the oldest history pieces while the history exceeds
// `total_max_bytes` or the free space is below `keep_free_bytes`, but never
// the piece at `keep` (the archive or piece just made, which the caller is
// about to report). Skipped while an export snapshot is in progress or another
// process is cleaning.
Trim cleanup_history_logs(const std::string& log_root, std::uint64_t total_max_bytes,
                          std::uint64_t keep_free_bytes, const std::string& keep = {},
                          const FreeSpaceProbe& free_space = free_space_bytes);

}  // namespace kestrum::log::maintenance
