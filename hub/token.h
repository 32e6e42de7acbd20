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

// Compares without leaking where the first difference is.
bool same_token(std::string_view given, std::string_view token);

}  // namespace kestrum::hub
