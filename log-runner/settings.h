// Size limits of the log root and the settings file that can change them
// while a runner works.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum::log::maintenance {

// Byte counts; 0 means "no limit".
struct LogSettings {
  std::uint64_t file_max_bytes = 0;   // rotate a log file at this size
  std::uint64_t total_max_bytes = 0;  // largest total size of the history
  std::uint64_t keep_free_bytes = 0;  // smallest free space to leave
};

// Applies the settings file text to `settings`: "file_max_mb", "total_max_mb"
// and "keep_free_mb", each a quoted key, a colon and a run of digits in MB.
// Keys that are missing, hold 0, hold another form or overflow leave the
// setting as it was; nothing else in the text is interpreted.
void apply_settings_text(std::string_view text, LogSettings& settings);

// The current settings: the command-line values, overridden by the settings
// file, which is re-read at most once per reload interval.
class LogSettingsCache {
 public:
  LogSettingsCache(std::string settings_file, std::uint64_t reload_seconds, LogSettings start);

  // Reloads the settings file when due and answers the current settings.
  const LogSettings& get();

 private:
  std::string settings_file_;
  std::chrono::seconds reload_interval_;
  bool loaded_ = false;
  std::chrono::steady_clock::time_point last_load_ {};
  LogSettings settings_;
};

}  // namespace kestrum::log::maintenance
