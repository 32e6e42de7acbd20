// Small file-system primitives shared by the run bookkeeping and the log
// maintenance: safe names, folders, time stamps and numbered ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum::log::maintenance {

// A tool or step name: letters, digits, '-', '.', '_'; never empty, "." or "..".
bool is_safe_name(std::string_view name);

// Creates every missing folder of `path` with mode 0755; an existing folder is fine.
bool make_dir_recursive(const std::string& path);

bool path_is_directory(const std::string& path);
bool path_exists(const std::string& path);

// Parses a whole text of decimal digits (no sign, no blanks) into `value`.
// Fails on an empty text, any other character or a 64-bit overflow.
bool parse_uint64(std::string_view text, std::uint64_t& value);

// `value` * `unit` without wrapping; fails on overflow.
bool checked_multiply(std::uint64_t value, std::uint64_t unit, std::uint64_t& product);

// The number in decimal with at least 6 digits: 1 -> "000001", 1234567 -> "1234567".
std::string format_sequence_id(std::uint64_t number);

// Local time as "%Y%m%d%H%M%S" (owner markers).
std::string current_timestamp();

// Local time as "%Y-%m-%dT%H-%M-%S" (names of rotated pieces).
std::string current_filename_timestamp();

// Writes `text` to `path` + ".tmp" and renames it into place, so readers see
// the old or the new whole file. The temporary file is removed on failure.
bool write_file_atomically(const std::string& path, std::string_view text);

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::string& path, std::string& text);

}  // namespace kestrum::log::maintenance
