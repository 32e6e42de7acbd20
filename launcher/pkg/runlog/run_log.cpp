/*
 * Writes log messages as plain lines to standard error until setup is called, and from then on as
 * one-line JSON records to standard output and, when it could be opened, a rotating file. One
 * mutex guards the mode flag and the file and is held while writing, so records do not interleave
 * and have the same order in both places.
 */
#include "run_log.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "rotating_file.h"

namespace kestrum::runlog {
namespace {

std::mutex g_mutex;
// Never reset, so messages logged after close still go to standard output as JSON.
bool g_setup = false;
std::unique_ptr<RotatingFile> g_file;

void write_fd(int fd, std::string_view text) {
  // write may take only part of the text, so the rest is tried again; on an error the remainder is
  // dropped.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string plain_line(std::chrono::system_clock::time_point when, std::string_view msg) {
  auto secs = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  return fmt::format("{} {}\n", stamp, msg);
}

// Removes a single newline, since callers may end messages with one and the line formats add their
// own.
std::string_view trim_one_newline(std::string_view msg) {
  if (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
  return msg;
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point when) {
  auto ns_total = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(ns_total / 1000000000);
  long long ns = ns_total % 1000000000;
  // Division truncates toward zero, so times before 1970 need a borrow: -0.25 s gives 0 and
  // -250000000, which becomes -1 and 750000000.
  if (ns < 0) {
    ns += 1000000000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  if (ns != 0) {
    // Padding to nine digits keeps the place value: 120 ms is "120000000", then ".12" once
    // trailing zeros go. As ns is not 0, some digit remains.
    std::string frac = fmt::format("{:09d}", ns);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += "." + frac;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  // An offset of -12600 seconds gives "-03:30"; the sign is taken off first so that both parts are
  // positive.
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

std::string record(std::chrono::system_clock::time_point when, std::string_view msg) {
  nlohmann::ordered_json rec;
  rec["time"] = rfc3339(when);
  rec["level"] = "INFO";
  rec["msg"] = std::string(trim_one_newline(msg));
  // Child output may hold bytes that are not UTF-8; they must not lose the record.
  return rec.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string setup(const std::string& file_path) {
  std::lock_guard lock(g_mutex);
  // Set before the file is opened, so a failure there still switches to JSON on standard output.
  g_setup = true;
  try {
    g_file = std::make_unique<RotatingFile>(file_path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void close() {
  std::lock_guard lock(g_mutex);
  g_file.reset();
}

void log(std::string_view msg) {
  // Taken before the lock, so the time is that of the call and not of the end of a wait.
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(g_mutex);
  if (!g_setup) {
    write_fd(STDERR_FILENO, plain_line(now, trim_one_newline(msg)));
    return;
  }
  std::string line = record(now, msg);
  write_fd(STDOUT_FILENO, line);
  if (g_file) g_file->write(line);
}

}  // namespace kestrum::runlog
