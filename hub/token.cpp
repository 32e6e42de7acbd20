#include "token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "safe_write.h"

namespace kestrum::hub {

namespace {
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}
}  // namespace

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is repeated
  // until the buffer is full.
  while (got < bytes) {
    ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    // High half first: 175 is 10 * 16 + 15 and gives "af". The text is twice as long as the byte
    // count.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void write_token(const std::filesystem::path& file, const std::string& token) {
  std::filesystem::create_directories(file.parent_path());
  // A fresh file beside it, renamed: a reader never sees half a token, and a
  // planted link or a wider mode on an old file does not matter.
  if (const std::string error = replace_file(file.string(), token, 0600); !error.empty())
    throw std::runtime_error(error);
}

std::string read_kept_token(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  char text[65] = {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n != 64) return "";
  for (int i = 0; i < 64; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || std::isupper(static_cast<unsigned char>(text[i])))
      return "";
  return std::string(text, 64);
}

bool same_token(std::string_view given, std::string_view token) {
  // An empty token matches nothing, not even an empty input.
  if (token.empty() || given.size() != token.size()) return false;
  unsigned char diff = 0;
  // Runs to the end even after a difference, since a bit once set in diff stays set.
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

}  // namespace kestrum::hub
