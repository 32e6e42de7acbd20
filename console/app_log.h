// The console's process-wide log: "app.log" in the working directory, one line
// per record as "YYYY/MM/DD HH:MM:SS text". Before the file is open, records go
// to standard error so nothing is lost.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrum::console {

class AppLog {
 public:
  enum class Opened { created, appended };

  ~AppLog();

  /// Creates `path` (0666 before umask) or opens it for appending. Throws
  /// std::system_error with the reason when neither works.
  Opened open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  void close();

  /// One record to app.log, or to standard error while it is not open.
  void line(std::string_view text);

  /// One record in the same format to another file (the agreement marker).
  static bool line_to(std::FILE* file, std::string_view text);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace kestrum::console
