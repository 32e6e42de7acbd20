// A log file that rolls over by size.
//
// Before a write would take the file past its limit, the file is renamed to a
// backup named after the local time (app.log -> app-2026-12-16T06-05-21.123.log),
// the backup is compressed with gzip (app-...log.gz) and a new file is begun.
// Only the newest `max_backups` backups are kept.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrum::runlog {

class RotatingFile {
public:
  static constexpr std::size_t kDefaultMaxBytes = 1024 * 1024;
  static constexpr int kDefaultMaxBackups = 5;

  /// Opens (creating its folder and the file when missing) `path` for appending.
  /// Throws std::system_error when the file cannot be opened.
  explicit RotatingFile(std::string path, std::size_t max_bytes = kDefaultMaxBytes,
                        int max_backups = kDefaultMaxBackups);
  ~RotatingFile();
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  /// Appends `data` whole, rotating first when it would not fit. Thread-safe.
  /// Returns false when the write failed (the record is lost, the file stays usable).
  bool write(std::string_view data);

  const std::string& path() const { return path_; }

private:
  void open_current();
  void rotate();
  std::string backup_name() const;
  void prune_backups() const;

  std::string path_;
  std::size_t max_bytes_;
  int max_backups_;
  std::mutex mutex_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

/// Compresses `from` into `to` with gzip. False (and `to` removed) on failure.
bool gzip_file(const std::string& from, const std::string& to);

}  // namespace kestrum::runlog
