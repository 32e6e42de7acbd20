// Helpers compiled into every feature library: the status result a handler
// writes into its result buffer, the command search path, running shell
// commands (with or without capturing their output), reading a JSON file, and
// small string and file-system tests.
//
// None of these throws, except that a command naming $SUDO_USER throws
// kestrum::NoDesktopUser while no one is logged in (desktop_user.h). They keep no state apart from the read-only status
// table, so the request thread and the libraries' worker threads may call them
// at once.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrum/plugin_abi.h"

/// Status code -> name ("COMMAND_OK", "NOT_FOUND", ...): the twelve codes handlers use.
extern const std::map<int, std::string> errMsg_table;

/// Writes the compact status result {"errmsg":...,"status":code} over `result`.
/// Without `errmsg`, codes other than 200 and 202 get their name from
/// errMsg_table (empty for an unknown code); 200 and 202 get no "errmsg".
/// At most `capacity` bytes are written, the terminating zero included.
void errHandler(char* result, int code, const char* errmsg = nullptr,
                std::size_t capacity = kestrum::kResultBufferSize);

/// `value` as compact JSON text (members in key order); text that is not valid
/// UTF-8, such as raw script output, is replaced rather than refused.
std::string compactJson(const nlohmann::json& value);

/// Copies `text` and its terminating zero into `result` when it fits in
/// `capacity` bytes; false (and `result` untouched) when it does not.
bool copyResult(char* result, const std::string& text,
                std::size_t capacity = kestrum::kResultBufferSize);

/// Appends ":dir" to the PATH the commands run with (the process's own PATH
/// stays unchanged); prints a failure line when PATH is unset.
void add_env(const char* dir);

/// Runs `command` through the system shell and waits; returns the shell's wait
/// status (-1 when it could not be started). Signals reach the caller as usual
/// meanwhile.
int execCmd(const char* command);

/// Runs `command` through the shell and appends its standard output, with every
/// newline removed, to `result` (which the caller cleared). Output beyond
/// `capacity - 1` bytes is dropped, the command is still read to its end.
/// Returns 0 when the command ran, 1 when it could not be started.
int execCmdAndGetResult(const char* command, char* result = nullptr, std::size_t capacity = 0);

/// The captured output of `command` as a string (newlines removed), at most
/// `limit` bytes: a convenience over execCmdAndGetResult for handlers that
/// keep the text.
std::string captureCommand(const std::string& command,
                           std::size_t limit = kestrum::kResultBufferSize - 1);

/// `value` as exactly one shell word: single-quoted, inner quotes as '\''.
/// Every value taken from a request goes through this before it joins a command line.
std::string shell_quote(std::string_view value);

/// Parses the file at `path` into `value`: 0 success, -1 cannot open, -2 not JSON
/// (value left unchanged). Failures are logged.
int readJsonFile(const std::string& path, nlohmann::json& value);

/// A copy with the first character upper-cased and all others lower-cased.
std::string totitle(std::string text);

/// Pieces of `text` between occurrences of `separator`; a trailing separator adds
/// no empty last piece and an empty text gives no pieces.
std::vector<std::string> SeperateString(const std::string& text, const std::string& separator);

/// Whether the file-system entry exists (no permission test).
bool isPathExist(const std::string& path);

/// The first process id "pidof -x" finds for `name`, or 0.
int isProcessRunning(const char* name);
