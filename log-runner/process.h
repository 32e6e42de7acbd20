// Running the helper programs (tar, zstd, gzip) with their output discarded.
#pragma once

#include <string>
#include <vector>

namespace kestrum::log::maintenance {

// True when some folder of $PATH (an empty entry meaning the current folder)
// holds an executable regular file named `program`.
bool program_on_path(const std::string& program);

// Runs `argv` (looked up on $PATH) with standard input from /dev/null and
// standard output and error discarded; true when it exits with status 0.
bool run_quietly(const std::vector<std::string>& argv);

// Runs `producer | consumer`, both quiet apart from the pipe between them;
// true when both exit with status 0.
bool run_pipeline_quietly(const std::vector<std::string>& producer,
                          const std::vector<std::string>& consumer);

}  // namespace kestrum::log::maintenance
