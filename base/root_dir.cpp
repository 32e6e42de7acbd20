/*
 * Finds the folder that holds the running program from its argv[0] and joins relative paths to
 * such a folder. A name without a slash is looked up on $PATH, as a shell would do. An empty
 * result means the folder could not be found.
 */
#include "root_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace kestrum::runlog {

namespace {

// The first executable file `name` in the folders of $PATH.
std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in $PATH stands for the current folder.
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace

std::string root_dir(const std::string& argv0) {
  fs::path exe;
  if (argv0.find('/') != std::string::npos) {
    exe = argv0;
  } else {
    auto found = find_on_path(argv0);
    if (!found) return {};
    exe = *found;
  }
  std::error_code ec;
  // Works on the text alone, so symbolic links are not followed: "./bin/tool" started in "/opt"
  // gives "/opt/bin".
  fs::path abs = fs::absolute(exe, ec).lexically_normal();
  if (ec) return {};
  return abs.parent_path().string();
}

std::string join_root(const std::string& root, const std::string& rel) {
  // relative_path() drops a leading slash, which would otherwise replace root: "/opt/x" and
  // "/logs/" give "/opt/x/logs" once the last slash is cut.
  fs::path joined = (fs::path(root) / fs::path(rel).relative_path()).lexically_normal();
  std::string out = joined.string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace kestrum::runlog
