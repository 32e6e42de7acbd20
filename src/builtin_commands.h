// The commands the agent answers itself for any plugin key: "version",
// "capability", "systeminfo" and "list". Each answer is the request envelope
// with "result" added.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "kestrum/plugin_abi.h"

/// Parses a plugin's configuration text and makes it the process-wide `pluginConfig`.
void GetPluginCfg(const char* config_text);

/// The built-in commands. `plugin_config` points at the addressed plugin's
/// configuration (a const nlohmann::json); when null they answer from
/// `pluginConfig`. `size` is the result buffer's size. Each returns 0.
int GetVersion(const char* request, char* result, void* plugin_config, void* reserved,
               std::size_t size = kestrum::kResultBufferSize);
int GetCapability(const char* request, char* result, void* plugin_config, void* reserved,
                  std::size_t size = kestrum::kResultBufferSize);
int GetSystemInfo(const char* request, char* result, void* plugin_config, void* reserved,
                  std::size_t size = kestrum::kResultBufferSize);
int GetList(const char* request, char* result, void* plugin_config, void* reserved,
            std::size_t size = kestrum::kResultBufferSize);

/// Writes the request with "result" set to `document` as compact JSON into the
/// buffer. An answer that does not fit (with its zero) leaves the buffer empty.
void createResult(const char* request, char* result, const nlohmann::json& document,
                  std::size_t size = kestrum::kResultBufferSize);

/// The VERSION_ID of the os-release file at `path` that the capability answer
/// compares with each function's "compatible" text; empty when there is none.
std::string os_version_id(const std::string& path);

/// Runs `command` through the shell and appends its output to `output` (with
/// every newline removed unless `keep_newlines`). Returns 1 when it cannot start.
int execCmd(const std::string& command, std::string* output, bool keep_newlines);

/// The pieces of the system information answer, parsed from the scripts' output.
void add_script_pairs(nlohmann::json& result, const std::string& output);
void add_network_lines(nlohmann::json& result, const std::string& output);
void add_disk_lines(nlohmann::json& result, const std::string& output);
