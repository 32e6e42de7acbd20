// The run log of the launchers and genplug: one JSON object per line
// {"time":..., "level":"INFO", "msg":...} to standard output and to a rotating
// file, through spdlog. Until `setup` has been called, lines go to standard
// error in the plain form "2026/12/16 06:05:21 message".
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <string>
#include <string_view>

namespace kestrum::runlog {

/// Starts writing records to `file_path` (rotated at 1 MB, 5 gzip backups) and
/// to standard output. On failure records still go to standard output and the
/// reason is returned (empty on success).
std::string setup(const std::string& file_path);

/// Flushes and closes the file; later lines go to standard output only.
void close();

/// Logs one message; one trailing line break is dropped. Thread-safe.
void log(std::string_view msg);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  log(fmt::format(format, std::forward<Args>(args)...));
}

/// Local time in RFC 3339 with up to nine fractional digits, trailing zeros
/// dropped, and the zone offset ("Z" for UTC): 2026-12-16T07:05:21.5+01:00.
std::string rfc3339(std::chrono::system_clock::time_point when);

/// One record line (with its final newline) for `msg` at `when`.
std::string record(std::chrono::system_clock::time_point when, std::string_view msg);

}  // namespace kestrum::runlog
