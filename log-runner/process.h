// Running the helper programs (tar, zstd, gzip) with their output discarded.
#pragma once

#include <string>
#include <vector>

namespace kestrum::log::maintenance {

// How a helper program ran. `missing`: no such program on $PATH, so the
// caller may try another one.
enum class Ran { ok, failed, missing };

// Runs `argv` (looked up on $PATH) with standard input from /dev/null and
// standard output and error discarded; ok when it exits with status 0.
Ran run_quietly(const std::vector<std::string>& argv);

// Runs `producer | consumer`, the consumer's standard output going to `out_fd`
// (-1: discarded), both quiet apart from that. ok when both exit with status
// 0; missing when either program is not on $PATH (then neither runs).
Ran run_pipeline_quietly(const std::vector<std::string>& producer,
                         const std::vector<std::string>& consumer, int out_fd = -1);

}  // namespace kestrum::log::maintenance
