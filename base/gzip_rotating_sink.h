// An spdlog sink writing a log file that rolls over by size.
//
// Before a record would take the file past its limit, the file is renamed to a
// backup named after the local time (app.log -> app-2026-12-16T06-05-21.123.log),
// the backup is compressed with gzip (app-...log.gz) and a new file is begun.
// Only the newest `max_backups` backups are kept. (spdlog's own rotating sink
// numbers its backups and does not compress them.)
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace kestrum::runlog {

class GzipRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::size_t kDefaultMaxBytes = 1024 * 1024;
  static constexpr int kDefaultMaxBackups = 5;

  /// Opens (creating its folder and the file when missing) `path` for appending.
  /// Throws std::system_error ("open <path>: <reason>") when it cannot be opened.
  explicit GzipRotatingFileSink(std::string path, std::size_t max_bytes = kDefaultMaxBytes,
                                int max_backups = kDefaultMaxBackups);
  ~GzipRotatingFileSink() override;

  const std::string& path() const { return path_; }

 protected:
  // Called with the sink's lock held. A record that cannot be written is lost;
  // the next one tries again (reopening the file when it had to be closed).
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}  // every record is written straight to the file

 private:
  void open_current();
  void rotate();
  std::string backup_name() const;
  void prune_backups() const;

  std::string path_;
  std::size_t max_bytes_;
  int max_backups_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

/// Compresses `from` into `to` with gzip. False (and `to` removed) on failure.
bool gzip_file(const std::string& from, const std::string& to);

}  // namespace kestrum::runlog
