/*
 * Writes time-stamped text records to a log file through a stdio stream. Opening closes any
 * earlier stream first and tells whether the file was already there. Until an open succeeds, and
 * again after a close, records go to standard error instead.
 */
#include "app_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace kestrum::console {

namespace {

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return text;
}

}  // namespace

AppLog::~AppLog() { close(); }

AppLog::Opened AppLog::open(const std::string& path) {
  close();
  bool exists = ::access(path.c_str(), F_OK) == 0;
  int flags = O_RDWR | O_CREAT | (exists ? O_APPEND : O_TRUNC) | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  file_ = ::fdopen(fd, exists ? "a" : "w");
  if (!file_) {
    // ::close may change errno, so the reason fdopen failed is kept before the descriptor is
    // released.
    int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), path);
  }
  return exists ? Opened::appended : Opened::created;
}

void AppLog::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void AppLog::line(std::string_view text) { line_to(file_ ? file_ : stderr, text); }

bool AppLog::line_to(std::FILE* file, std::string_view text) {
  std::string record = stamp();
  record.append(text);
  // The stamp makes the record non-empty, so back() is valid even for empty text.
  if (record.back() != '\n') record.push_back('\n');
  bool ok = std::fwrite(record.data(), 1, record.size(), file) == record.size();
  // The flush comes first in the expression, so it runs even after a short write.
  return std::fflush(file) == 0 && ok;
}

}  // namespace kestrum::console
