// The static output's files: one current file per process in the log folder,
// rolled by size or when the gray mode changes, old files pruned by count.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "log_format.h"
#include "log_settings.h"

namespace kestrum::logging {

class RollFile {
 public:
  RollFile() = default;
  RollFile(const RollFile&) = delete;
  RollFile& operator=(const RollFile&) = delete;
  ~RollFile() { RollFile_Close(); }

  /// Takes limit, number of files and folder from the settings, then prunes.
  void RollFile_RefreshConfigure(const NrvLogConf& conf);
  /// Opens a file when none is open; rolls when the gray mode changed.
  void RollFile_Check(const NrvLogConf& conf);
  /// Writes one record's bytes (counted even when no file could be opened).
  void write(const NrvLogConf& conf, std::string_view record);
  /// Closes the current file without the HTML tail.
  void RollFile_Close();

  const std::string& current_path() const { return path_; }

 private:
  void RollFile_New(const NrvLogConf& conf);
  void RollFile_Flush(const NrvLogConf& conf, std::size_t bytes);
  void RollFile_Rolling(const NrvLogConf& conf);

  std::string folder_ = "./logs";
  long limit_ = 102400;
  int files_ = 100;
  std::FILE* file_ = nullptr;
  std::string base_;
  std::string path_;
  std::string rolled_path_;
  std::string last_rolled_;
  long written_ = 0;
  bool gray_ = false;
  TimeText name_time_{"%Y-%m-%d_%H-%M-%S"};
};

/// True when a template name gives files without the "__name" suffix.
bool is_default_template(std::string_view name);

/// Deletes the oldest log files of a template beyond `max_files`, never `keep`.
void RemoveOverFiles(const std::string& folder, std::string_view template_name, int max_files,
                     const std::string& keep);

/// Creates a folder with its missing parents; backslashes count as slashes.
bool make_folders(std::string path);

}  // namespace kestrum::logging
