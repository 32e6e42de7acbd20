// The access token of one hub start: random, written for the console host only.
#pragma once

#include <filesystem>
#include <string>

namespace kestrum::hub {

// `bytes` random bytes from the kernel, as lower-case hex.
std::string random_hex(std::size_t bytes);

// Replaces `file` with `token`, readable and writable by this user only.
// Throws std::system_error.
void write_token(const std::filesystem::path& file, const std::string& token);

// The token a previous hub of the same launcher wrote to `file`, or "" when
// there is none to trust: the file must be a regular file (not a link) of this
// user, closed to everyone else, holding 64 lower-case hex digits.
std::string read_kept_token(const std::filesystem::path& file);

// Compares without leaking where the first difference is.
bool same_token(std::string_view given, std::string_view token);

}  // namespace kestrum::hub
