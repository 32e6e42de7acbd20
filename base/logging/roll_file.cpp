/*
 * Writes log records to one open file, rolls it by byte count or on a gray change, and prunes old
 * files by name. write() runs RollFile_Check, which opens or rolls, then writes, then hands the
 * size to RollFile_Flush, which may roll again. A roll closes, renames, takes the settings anew,
 * prunes and opens the next file. path_ is empty whenever file_ is null, and the next write then
 * tries to open again.
 */
#include "roll_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kestrum::logging {
namespace fs = std::filesystem;

bool is_default_template(std::string_view name) {
  return name.empty() || name.substr(0, 7) == "default";
}

bool make_folders(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return false;
  // The search starts at 1 so that the leading slash of an absolute path gives no empty part:
  // "/a/b" makes "/a", then "/a/b". In the last round slash is npos and the part is the whole
  // path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

void RemoveOverFiles(const std::string& folder, std::string_view template_name, int max_files,
                     const std::string& keep) {
  std::error_code ec;
  const fs::path dir = fs::absolute(folder, ec);
  if (ec) return;
  const bool by_default = is_default_template(template_name);
  const std::string marker = "__" + std::string(template_name);
  std::vector<std::string> candidates;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const std::string name = it->path().filename().string();
    // Only this facility's own files: other files in the folder are never touched.
    const bool log_file = name.ends_with(".html") || name.ends_with(".log");
    const bool ours = by_default ? name.find("__") == std::string::npos
                                 : name.find(marker) != std::string::npos;
    if (log_file && ours) candidates.push_back(it->path().string());
  }
  if (static_cast<long>(candidates.size()) <= max_files) return;
  // Names start with the time, year first and zero-padded, so text order is age order.
  std::sort(candidates.begin(), candidates.end());
  const fs::path kept = keep.empty() ? fs::path() : fs::absolute(keep, ec);
  std::size_t excess = candidates.size() - static_cast<std::size_t>(std::max(max_files, 0));
  for (const auto& path : candidates) {
    if (excess == 0) break;
    // Skipping the kept file leaves excess as it is, so the next name in order goes instead.
    if (!kept.empty() && fs::path(path) == kept) continue;
    fs::remove(path, ec);
    --excess;
  }
}

void RollFile::RollFile_RefreshConfigure(const NrvLogConf& conf) {
  limit_ = conf.limit;
  files_ = conf.files;
  folder_ = conf.path;
  RemoveOverFiles(folder_, conf.template_name, files_, path_);
}

void RollFile::RollFile_Check(const NrvLogConf& conf) {
  if (file_ == nullptr) {
    RollFile_New(conf);
  } else if ((conf.static_gray != 0) != gray_) {
    RollFile_Rolling(conf);
    written_ = 0;
  }
}

void RollFile::write(const NrvLogConf& conf, std::string_view record) {
  RollFile_Check(conf);
  if (file_ != nullptr) std::fwrite(record.data(), 1, record.size(), file_);
  RollFile_Flush(conf, record.size());
}

void RollFile::RollFile_New(const NrvLogConf& conf) {
  make_folders(folder_);
  const bool gray = conf.static_gray != 0;
  const char* ext = gray ? ".log" : ".html";
  const std::string suffix =
      is_default_template(conf.template_name) ? "" : "__" + std::string(conf.template_name);
  const int pid = conf.pid < 0 ? 0 : conf.pid;
  // Opening with "w" would empty an existing file, so a free name has to be found first.
  for (;;) {
    base_ = name_time_.GetNowTimeString() + "@" + std::to_string(pid);
    path_ = folder_ + "/" + base_ + suffix + ext;
    if (::access(path_.c_str(), F_OK) != 0) break;
    ::sleep(1);  // the name of this second is taken: the next second gives a new one
  }
  // Fixed while folder_ still matches the open file, since a refresh may change folder_ before the
  // roll. The leading "__" also keeps rolled files out of the default template's pruning.
  rolled_path_ = folder_ + "/__" + base_ + ext;
  // "e": no script the agent starts inherits its log.
  file_ = std::fopen(path_.c_str(), "we");
  gray_ = gray;
  if (file_ == nullptr) {
    path_.clear();
    return;
  }
  if (!gray) std::fputs(kHtmlHead, file_);
  std::fflush(file_);
}

void RollFile::RollFile_Flush(const NrvLogConf& conf, std::size_t bytes) {
  written_ += static_cast<long>(bytes);
  if (file_ != nullptr) std::fflush(file_);
  // Only record bytes count, not the HTML head, and the check follows the write: with a limit of
  // 1000, records of 300 bytes roll after the fourth, at 1200.
  if (written_ >= limit_) {
    RollFile_Rolling(conf);
    written_ = 0;
  }
}

void RollFile::RollFile_Rolling(const NrvLogConf& conf) {
  if (!last_rolled_.empty()) ::unlink(last_rolled_.c_str());
  last_rolled_.clear();
  if (file_ != nullptr) {
    if (!gray_) std::fputs(kHtmlTail, file_);
    std::fclose(file_);
    file_ = nullptr;
    if (std::rename(path_.c_str(), rolled_path_.c_str()) == 0) last_rolled_ = rolled_path_;
    path_.clear();
  }
  // Pruning runs before the next file exists, so with files_ at 2 there can be 3 once RollFile_New
  // is done.
  RollFile_RefreshConfigure(conf);
  RollFile_New(conf);
}

void RollFile::RollFile_Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

}  // namespace kestrum::logging
