/*
 * Turns settings text into byte limits by searching for quoted keys, and keeps the outcome between
 * reloads. A key without a usable number leaves its field alone, so a start value or one from an
 * earlier load stays in force. get() updates the cache without a lock, and the reference it
 * returns shows later reloads too.
 */
#include "settings.h"

#include "fs_util.h"

#include <limits>

namespace kestrum::log::maintenance {

namespace {

constexpr std::uint64_t kMiB = 1048576;

// Finds `"key"`, a colon and digits (blanks, tabs and line breaks allowed
// around the colon); answers the digits or an empty view.
std::string_view find_number(std::string_view text, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // A hit without a colon and digits is skipped and the search goes on, so a key's name used as a
  // string value does not hide the real entry.
  for (std::size_t pos = text.find(quoted); pos != std::string_view::npos;
       pos = text.find(quoted, pos + 1)) {
    std::size_t i = pos + quoted.size();
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Digits end at the first other character: 12.5 gives 12, while -5 gives nothing.
    if (end > i) return text.substr(i, end - i);
  }
  return {};
}

void apply_key(std::string_view text, std::string_view key, std::uint64_t& field) {
  std::uint64_t megabytes = 0;
  std::uint64_t bytes = 0;
  if (parse_uint64(find_number(text, key), megabytes) && megabytes > 0 &&
      checked_multiply(megabytes, kMiB, bytes))
    field = bytes;
}

}  // namespace

void apply_settings_text(std::string_view text, LogSettings& settings) {
  apply_key(text, "file_max_mb", settings.file_max_bytes);
  apply_key(text, "total_max_mb", settings.total_max_bytes);
  apply_key(text, "keep_free_mb", settings.keep_free_bytes);
}

LogSettingsCache::LogSettingsCache(std::string settings_file, std::uint64_t reload_seconds,
                                   LogSettings start)
    : settings_file_(std::move(settings_file)), settings_(start) {
  // Keeps the comparison in get() within 64 bits: 2147483647 seconds are about 2.1e18 nanoseconds,
  // below the limit of about 9.2e18.
  const std::uint64_t cap = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  reload_interval_ = std::chrono::seconds(reload_seconds < cap ? reload_seconds : cap);
}

const LogSettings& LogSettingsCache::get() {
  if (settings_file_.empty()) return settings_;
  const auto now = std::chrono::steady_clock::now();
  if (loaded_ && now - last_load_ < reload_interval_) return settings_;
  // Counted as a load even when the file cannot be read: retried next interval.
  loaded_ = true;
  last_load_ = now;
  std::string text;
  if (read_file(settings_file_, text)) apply_settings_text(text, settings_);
  return settings_;
}

}  // namespace kestrum::log::maintenance
