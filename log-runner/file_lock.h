// FileLock: an exclusive advisory lock on a whole lock file, held for the
// object's lifetime. Runners sharing a log root coordinate through these.
#pragma once

#include <cstdint>
#include <string>

namespace kestrum::log::maintenance {

class FileLock {
 public:
  enum class Wait { blocking, non_blocking };

  // Opens (creating with mode 0644) and locks `path`. A blocking lock waits
  // for the holder; a non-blocking one fails at once when the lock is held.
  FileLock(const std::string& path, Wait wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// Draws the next number of the log root's global sequence (root "/.sequence",
// guarded by root "/.sequence.lock"). Numbers start at 1; 0 means failure.
std::uint64_t next_global_sequence(const std::string& log_root);

}  // namespace kestrum::log::maintenance
