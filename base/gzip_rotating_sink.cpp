/*
 * Appends formatted log records to one file and, when that file is full, sets it aside as a
 * compressed backup and starts a new one. A record enters through sink_it_, which weighs size_
 * against the limit, calls rotate if needed and writes to fd_. rotate picks a free name, closes,
 * renames, compresses, prunes and reopens, in that order. Two members carry the state between
 * records: fd_, where -1 means no file is open, and size_, the byte count of the open file.
 */
#include "gzip_rotating_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace kestrum::runlog {
namespace {

// "name.log" -> {"name", ".log"}; a file without extension has an empty one.
std::pair<std::string, std::string> split_extension(const std::string& file_name) {
  auto dot = file_name.rfind('.');
  // A leading dot belongs to the name: ".log" stays whole, while "a.tar.gz" splits into "a.tar"
  // and ".gz".
  if (dot == std::string::npos || dot == 0) return {file_name, ""};
  return {file_name.substr(0, dot), file_name.substr(dot)};
}

std::string local_stamp(std::chrono::system_clock::time_point when) {
  auto secs = std::chrono::system_clock::to_time_t(when);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03lld", static_cast<long long>(ms));
  return buf;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take just part of the data; the rest goes out on the next turn.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool gzip_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  gzFile out = gzopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  char buf[64 * 1024];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = gzwrite(out, buf, static_cast<unsigned>(n)) == n;
  }
  // gzclose writes out the last compressed data, so a failure here leaves the archive incomplete
  // even if each gzwrite succeeded.
  if (out != nullptr && gzclose(out) != Z_OK) ok = false;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

GzipRotatingFileSink::GzipRotatingFileSink(std::string path, std::size_t max_bytes, int max_backups)
    : path_(std::move(path)), max_bytes_(max_bytes), max_backups_(max_backups) {
  std::error_code ec;
  // An error is ignored here because open_current then fails and throws with the path.
  fs::create_directories(fs::path(path_).parent_path(), ec);
  open_current();
}

GzipRotatingFileSink::~GzipRotatingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void GzipRotatingFileSink::open_current() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path_);
  struct stat st{};
  // O_APPEND continues a file left by an earlier run, so counting starts from its present length.
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

void GzipRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  const std::string_view data(formatted.data(), formatted.size());
  // With a limit of 100 and 90 bytes in the file, a record of 10 still fits and one of 11 rotates
  // first. An empty file is not rotated, so a record longer than the limit is written whole into
  // it.
  if (fd_ >= 0 && size_ > 0 && size_ + data.size() > max_bytes_) rotate();
  if (fd_ < 0) {
    try {
      open_current();
    } catch (const std::system_error&) {
      return;
    }
  }
  if (write_all(fd_, data)) size_ += data.size();
}

std::string GzipRotatingFileSink::backup_name() const {
  fs::path p(path_);
  auto [stem, ext] = split_extension(p.filename().string());
  auto when = std::chrono::system_clock::now();
  // Two rotations within one millisecond must not overwrite each other.
  for (;;) {
    auto name = (p.parent_path() / (stem + "-" + local_stamp(when) + ext)).string();
    // Compression removes the plain name, so both forms are tested; if .123 is taken, .124 comes
    // next.
    if (!fs::exists(name) && !fs::exists(name + ".gz")) return name;
    when += std::chrono::milliseconds(1);
  }
}

void GzipRotatingFileSink::rotate() {
  std::string backup = backup_name();
  ::close(fd_);
  fd_ = -1;
  // The plain copy is deleted only after compression succeeded; otherwise it stays as an
  // uncompressed backup, which prune_backups also counts.
  if (::rename(path_.c_str(), backup.c_str()) == 0 && gzip_file(backup, backup + ".gz"))
    ::unlink(backup.c_str());
  prune_backups();
  try {
    open_current();
  } catch (const std::system_error&) {
    fd_ = -1;  // each later record tries again
  }
}

void GzipRotatingFileSink::prune_backups() const {
  fs::path p(path_);
  auto [stem, ext] = split_extension(p.filename().string());
  std::string prefix = stem + "-";
  std::vector<fs::path> backups;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(p.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    bool ours = name.starts_with(prefix) && (name.ends_with(ext + ".gz") || name.ends_with(ext)) &&
                name != p.filename().string();
    if (ours) backups.push_back(entry.path());
  }
  if (static_cast<int>(backups.size()) <= max_backups_) return;
  // The stamp sorts by time; ".gz" never changes the order of two stamps.
  std::sort(backups.begin(), backups.end());
  // With 7 backups and a maximum of 5, i takes 0 and 1, the two oldest.
  for (std::size_t i = 0; i + max_backups_ < backups.size(); ++i) fs::remove(backups[i], ec);
}

}  // namespace kestrum::runlog
