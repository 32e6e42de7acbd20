#include "fs_util.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safe_write.h"

namespace kestrum::log::maintenance {

bool is_safe_name(std::string_view name) {
  // "." and ".." consist of allowed characters and would pass the loop, yet as path components
  // they name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool path_is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a dangling symbolic link counts as existing.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool make_dir_recursive(const std::string& path) {
  if (path.empty()) return false;
  // Walk the path once, creating each missing prefix; another process may
  // create the same folder at the same time, which counts as success.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    // For "/a/b" the prefixes are "/a" and "/a/b"; starting at 1 skips the leading slash, and
    // running to size() adds the last component.
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // mkdir also answers EEXIST for a regular file, so the last word is whether a folder is there.
  return path_is_directory(path);
}

bool parse_uint64(std::string_view text, std::uint64_t& value) {
  // from_chars takes no sign for an unsigned type and no leading blanks.
  std::uint64_t result = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, result);
  // `stop != end` refuses "12a", where from_chars is content with 12. On failure `value` stays
  // untouched.
  if (text.empty() || error != std::errc() || stop != end) return false;
  value = result;
  return true;
}

bool checked_multiply(std::uint64_t value, std::uint64_t unit, std::uint64_t& product) {
  // The builtin returns true on overflow and still stores the wrapped result, so `product` counts
  // only after a true answer.
  return !__builtin_mul_overflow(value, unit, &product);
}

std::string format_sequence_id(std::uint64_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(number));
  return text;
}

namespace {
std::string format_now(const char* format, const char* fallback) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  char text[64];
  // When strftime returns 0 the buffer content is unspecified, hence the fallback of the same
  // shape.
  if (::localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, format, &local) == 0)
    return fallback;
  return text;
}
}  // namespace

std::string current_timestamp() { return format_now("%Y%m%d%H%M%S", "19700101000000"); }

std::string current_filename_timestamp() {
  return format_now("%Y-%m-%dT%H-%M-%S", "1970-01-01T00-00-00");
}

bool write_file_atomically(const std::string& path, std::string_view text) {
  return replace_file(path, text, 0644).empty();
}

bool read_file(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      // Zero is the end of the file; after a read error `text` may hold a partial file.
      return n == 0;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace kestrum::log::maintenance
