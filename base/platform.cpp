/*
 * Reads facts about the machine from system files, uname and sysconf, with environment variables
 * able to replace each source. File readers build their paths through system_path(), while the
 * machine name and processor count check their own variable first. Nothing is cached, so a changed
 * variable takes effect on the next call.
 */
#include "platform.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace kestrum::platform {

namespace {

// Makes an unset variable and an empty one look the same, so setting one to "" turns its override
// off.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void erase_quotes(std::string& text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
}

}  // namespace

std::string system_path(std::string_view path) {
  std::string root = env_or_empty("KESTRUM_SYSROOT");
  while (!root.empty() && root.back() == '/') root.pop_back();
  // The path brings its own leading slash, so the root has lost its trailing ones. A root of "/"
  // becomes empty and gives the real path.
  return root + std::string(path);
}

std::optional<std::string> machine() {
  std::string simulated = env_or_empty("KESTRUM_SIM_MACHINE");
  if (!simulated.empty()) return simulated;
  utsname info{};
  if (uname(&info) != 0) return std::nullopt;
  return std::string(info.machine);
}

std::string device_tree_compatible() {
  std::ifstream in(system_path("/proc/device-tree/compatible"), std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

std::optional<std::map<std::string, std::string>> os_release() {
  std::ifstream in(system_path("/etc/os-release"));
  if (!in) return std::nullopt;
  std::map<std::string, std::string> pairs;
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    erase_quotes(key);
    erase_quotes(value);
    pairs[key] = value;
  }
  return pairs;
}

int configured_processors() {
  std::string simulated = env_or_empty("KESTRUM_SIM_NPROC");
  if (!simulated.empty()) {
    char* end = nullptr;
    long count = std::strtol(simulated.c_str(), &end, 10);
    // Text after the digits, as in "3x", fails the end test. A number too large for long comes
    // back as LONG_MAX and fails the range test.
    if (*end == '\0' && count > 0 && count <= 4096) return static_cast<int>(count);
  }
  long count = sysconf(_SC_NPROCESSORS_CONF);
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace kestrum::platform
