/*
 * Reads a passwd-format file line by line and keeps the accounts whose uid falls in the regular
 * range. Lines are cut at their colons, the first field giving the name and the third the uid.
 * Lines that do not fit are skipped, while a read failure or an overlong line discards the whole
 * list and sets `error`. That string is not cleared on success, so callers pass an empty one.
 */
#include "system_info.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform.h"
#include "run_log.h"

namespace kestrum::system_info {
namespace {

constexpr int kFirstUserId = 1000;
constexpr int kLastUserId = 59999;
constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

std::vector<std::string> split_fields(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto pos = text.find(sep, start);
    // For the last field pos is npos; the count is then huge and substr stops at the end of the
    // text. Empty text still yields one empty field.
    out.push_back(text.substr(start, pos - start));
    if (pos == std::string::npos) return out;
    start = pos + 1;
  }
}

std::vector<User_info> ListUsers(std::string& error) {
  return ListUsersIn(platform::system_path("/etc/passwd"), error);
}

std::vector<User_info> ListUsersIn(const std::string& path, std::string& error) {
  std::vector<User_info> users;
  std::ifstream in(path);
  if (!in) {
    error = fmt::format("open {}: {}", path, std::strerror(errno));
    runlog::logf("Failed to open /etc/passwd: {}", error);
    return users;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) {
      error = "bufio.Scanner: token too long";
      runlog::logf("Failed to scan /etc/passwd: {}", error);
      return {};
    }
    auto fields = split_fields(line, ':');
    if (fields.size() < 3) continue;
    const std::string& uid_text = fields[2];
    int uid = 0;
    auto [end, ec] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
    // from_chars stops at the first character that does not fit, so `12x` parses as 12 and only
    // the check on `end` rejects it. A number too large for int is caught by `ec`.
    if (ec != std::errc() || end != uid_text.data() + uid_text.size() || uid_text.empty()) {
      runlog::logf("Failed to convert uid to int: strconv.Atoi: parsing \"{}\": invalid syntax", uid_text);
      continue;
    }
    if (uid >= kFirstUserId && uid <= kLastUserId) users.push_back({fields[0], uid});
  }
  if (in.bad()) {
    error = fmt::format("read {}: {}", path, std::strerror(errno));
    runlog::logf("Failed to scan /etc/passwd: {}", error);
    return {};
  }
  return users;
}

std::string describe(const std::vector<User_info>& users) {
  std::string out = "[";
  for (std::size_t i = 0; i < users.size(); ++i)
    out += fmt::format("{}{{{} {}}}", i ? " " : "", users[i].User_name, users[i].User_id);
  return out + "]";
}

}  // namespace kestrum::system_info
