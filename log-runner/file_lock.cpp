#include "file_lock.h"

#include "fs_util.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrum::log::maintenance {

FileLock::FileLock(const std::string& path, Wait wait) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  // Open-file-description locks: unlike classic record locks they are not
  // dropped when some other descriptor of the same file in this process is
  // closed, and two FileLock objects in one process exclude each other.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  const int command = wait == Wait::blocking ? F_OFD_SETLKW : F_OFD_SETLK;
  int rc;
  do {
    rc = ::fcntl(fd_, command, &request);
  } while (rc != 0 && errno == EINTR && wait == Wait::blocking);
  locked_ = rc == 0;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the description releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t next_global_sequence(const std::string& log_root) {
  FileLock lock(log_root + "/.sequence.lock", FileLock::Wait::blocking);
  if (!lock.locked()) return 0;
  const std::string path = log_root + "/.sequence";
  std::uint64_t number = 0;
  std::string text;
  if (read_file(path, text)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!parse_uint64(text, number)) number = 0;
  }
  if (number == 0) number = 1;
  if (number == UINT64_MAX) return 0;
  // Replaced by rename: a crash mid-write must not leave an empty counter,
  // which would hand out used numbers again.
  if (!write_file_atomically(path, std::to_string(number + 1) + "\n")) return 0;
  return number;
}

}  // namespace kestrum::log::maintenance
