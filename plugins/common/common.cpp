#include "common.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "desktop_user.h"
#include "log_macros.h"
#include "shell_child.h"

const std::map<int, std::string> errMsg_table = {
    {200, "COMMAND_OK"},       {202, "COMMAND_ACCEPTED"},
    {400, "BAD_REQUEST"},      {401, "UNAUTHORIZED"},
    {404, "NOT_FOUND"},        {405, "METHOD_NOT_ALLOW"},
    {408, "REQUEST_TIMEOUT"},  {500, "ERROR"},
    {501, "NOT_IMPLEMENTED"},  {503, "SERVICE_UNAVAILABLE"},
    {507, "INSUFFICIENT_STORAGE"}, {510, "NOT_EXTENDED"},
};

std::string compactJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool copyResult(char* result, const std::string& text, std::size_t capacity) {
  // Equal sizes are refused too, because the terminating zero needs a byte: a capacity of 16 takes
  // 15 characters.
  if (result == nullptr || text.size() >= capacity) return false;
  std::memcpy(result, text.c_str(), text.size() + 1);
  return true;
}

void errHandler(char* result, int code, const char* errmsg, std::size_t capacity) {
  if (result == nullptr || capacity == 0) return;
  nlohmann::json status = {{"status", code}};
  if (errmsg != nullptr) {
    status["errmsg"] = errmsg;
  } else if (code != 200 && code != 202) {
    auto name = errMsg_table.find(code);
    status["errmsg"] = name == errMsg_table.end() ? "" : name->second;
  }
  // A message that cannot be encoded or does not fit must not leave a broken
  // result behind: fall back to the bare status.
  if (copyResult(result, compactJson(status), capacity)) return;
  // The bare status {"status":500} needs 15 bytes with its zero; in a smaller buffer the result
  // becomes an empty string.
  if (copyResult(result, compactJson({{"status", code}}), capacity)) return;
  result[0] = '\0';
}

namespace {
// The folders add_env added, for the commands' PATH. The process environment
// itself stays as it was: other threads read it meanwhile (setenv beside a
// getenv is a data race).
std::mutex extra_path_mutex;
std::string extra_path;

std::string extended_path() {
  const char* path = std::getenv("PATH");
  std::lock_guard lock(extra_path_mutex);
  return path == nullptr ? std::string() : path + extra_path;
}
}  // namespace

void add_env(const char* dir) {
  if (std::getenv("PATH") == nullptr) {
    std::printf("Failed to retrieve PATH from environment.\n");
  } else {
    {
      std::lock_guard lock(extra_path_mutex);
      extra_path += std::string(":") + dir;
    }
    std::printf("PATH: %s\n", extended_path().c_str());
  }
  std::fflush(stdout);
}

namespace {

// A desktop-user command gets the user logind shows now in SUDO_USER; the
// process environment itself is never changed while requests are served.
std::vector<std::string> command_environment(const char* command) {
  std::vector<std::string> env;
  if (kestrum::needs_desktop_user(command)) env.push_back("SUDO_USER=" + kestrum::require_desktop_user());
  bool extended;
  {
    std::lock_guard lock(extra_path_mutex);
    extended = !extra_path.empty();
  }
  if (extended && std::getenv("PATH") != nullptr) env.push_back("PATH=" + extended_path());
  return env;
}

}  // namespace

int execCmd(const char* command) {
  std::vector<std::string> env = command_environment(command);
  std::fflush(nullptr);  // keep our buffered output ahead of the child's
  return ShellChild(command, ShellChild::Output::inherit, env).wait();
}

int execCmdAndGetResult(const char* command, char* result, std::size_t capacity) {
  std::vector<std::string> env = command_environment(command);
  std::fflush(nullptr);
  ShellChild child(command, ShellChild::Output::pipe, env);
  FILE* pipe = child.output();
  if (pipe == nullptr) {
    std::perror("popen");
    return 1;
  }
  std::size_t used = result != nullptr && capacity > 0 ? std::strlen(result) : 0;
  char line[1000];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::size_t length = std::strcspn(line, "\n");
    if (result == nullptr || used + 1 >= capacity) continue;
    std::size_t take = std::min(length, capacity - 1 - used);
    std::memcpy(result + used, line, take);
    used += take;
    result[used] = '\0';
  }
  child.wait();
  return 0;
}

std::string captureCommand(const std::string& command, std::size_t limit) {
  std::string buffer(limit + 1, '\0');
  execCmdAndGetResult(command.c_str(), buffer.data(), buffer.size());
  // Cuts off the zero bytes that the output did not fill.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string shell_quote(std::string_view value) {
  std::string word = "'";
  for (char c : value) {
    // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote added
    // and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  word += '\'';
  return word;
}

int readJsonFile(const std::string& path, nlohmann::json& value) {
  std::ifstream in(path);
  if (!in) {
    KLOG_ERROR("[Plugin] Failed to open %s", path.c_str());
    return -1;
  }
  try {
    // The last two arguments make errors throw and comments count as errors. A throw comes before
    // the assignment, which is why value keeps its content.
    value = nlohmann::json::parse(in, nullptr, true, false);
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "JSON parse failed: " << e.what() << "\n";
    KLOG_ERROR("[Plugin] JSON parse failed: %s", e.what());
    return -2;
  }
  return 0;
}

std::string totitle(std::string text) {
  // The cast is needed because tolower is undefined for negative char values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::vector<std::string> SeperateString(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  // An empty separator would match at the same position forever, so the text is returned as one
  // piece.
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t found = text.find(separator, position);
    if (found == std::string::npos) {
      pieces.push_back(text.substr(position));
      break;
    }
    pieces.push_back(text.substr(position, found - position));
    position = found + separator.size();
  }
  return pieces;
}

bool isPathExist(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

int isProcessRunning(const char* name) {
  std::string command = "pidof -x " + shell_quote(name == nullptr ? "" : name);
  char capture[32] = {};
  execCmdAndGetResult(command.c_str(), capture, sizeof capture);
  if (capture[0] == '\0') return 0;
  // pidof separates several ids by spaces and atoi stops at the first one, so "812 640" gives 812.
  return std::atoi(capture);
}
