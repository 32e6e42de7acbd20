// Turns one request envelope into one answer: a built-in command, a library's
// DoCommand, or one of the agent's fixed error envelopes.
#pragma once

#include <string>
#include <vector>

#include "agent_config.h"

/// The fixed error envelopes (members in exactly this order).
inline constexpr const char kIllegalCommand[] =
    R"({"URI":"api/v1/common/error","method":"GET","sessionid":"1698677526000","result":"command is illegal"})";
inline constexpr const char kNotSupported[] =
    R"({"URI":"api/v1/common/error","method":"GET","sessionid":"1698677526000","result":"unknown request/not support"})";
/// A library answer that does not fit the result buffer.
inline constexpr const char kResultTooLarge[] =
    R"({"URI":"api/v1/common/error","method":"GET","sessionid":"1698677526000","result":"result is too large"})";

/// A library that failed (threw through its entry point) on the request.
inline constexpr const char kLibraryFailed[] =
    R"({"URI":"api/v1/common/error","method":"GET","sessionid":"1698677526000","result":"library failed"})";

/// The built-in command names; new_name_to_command gives the index, 4 for none.
extern const char* const NewCommandNames[4];
int new_name_to_command(const std::string& name);

/// Path elements of a URI split at "/"; a query stays in its element.
std::vector<std::string> split_uri(const std::string& uri);

/// Local time as "%Y-%m-%d %H:%M:%S".
std::string get_now_time();

/// Prints ESC[35m, label, text, ESC[0m and a newline.
void print_result_trace(const char* label, const std::string& text);

/// Answers one request text, printing the request and answer traces.
std::string handle_request(const std::string& request, AgentConfig& config);
