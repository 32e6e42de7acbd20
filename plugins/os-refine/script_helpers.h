// Small pieces every OsRefine handler uses: running scripts, reading "param",
// writing the result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

/// Captured output of `command`, at most `buffer_size - 1` bytes.
std::string capture(const std::string& command, std::size_t buffer_size = 50);
/// Whether `command` printed exactly "true" (captured into 50 bytes).
bool isTrue(const std::string& command);
/// Runs `command` without reading its output.
void run(const std::string& command);
/// The request's "param"/`name` as a boolean.
bool paramBool(const nlohmann::json& request, const char* name);
/// Writes `result` compactly into the handler's buffer.
void writeResult(char* buffer, const nlohmann::json& result);
/// Texts before each blank; the text after the last blank is not a word.
std::vector<std::string> blankWords(const std::string& text);
