// The installation root of a program: the folder of its own executable.
#pragma once

#include <optional>
#include <string>

namespace kestrum::runlog {

/// `argv0` looked up on $PATH when it has no "/", made absolute (symbolic links
/// are kept), and its last component removed. Empty when it cannot be found.
std::string root_dir(const std::string& argv0);

/// `root` joined with `rel` ("./x", "x" and "/x" all give root + "/x").
std::string join_root(const std::string& root, const std::string& rel);

}  // namespace kestrum::runlog
