// OsRefine's commands: the words of the request URIs, their handlers' type,
// and how a URI names its command. Handlers take the whole request text and a
// result buffer of kResultBufferSize bytes, write one compact JSON object and
// return 0. A request member that is missing or of the wrong type throws a
// nlohmann::json::exception, which DoCommand answers with status 400.
#pragma once

#include <string>

enum Command {
  CMD_STATE, CMD_NOTIFICATION, CMD_SOFTWAREUPDATE, CMD_HIBERNATE, CMD_DEVICECONTROL,
  CMD_CRASHSCREEN, CMD_TOUCHCONTROL, CMD_REALTIME, CMD_RT_BENCHMARK, CMD_ENERGYALL,
  CMD_ENERGYSLEEP, CMD_ENERGYMODE, CMD_HDMIONOFF, CMD_FASTSTARTUP, CMD_DISPLAYMANAGER,
  CMD_POWERMANAGER, CMD_UART, CMD_PACKAGE, CMD_COUNT
};

using Handler = int (*)(const char* request, char* result, void*, void*);

/// Command word -> Command; CMD_COUNT (18) for a word not in the table.
Command name_to_command(const std::string& word);
/// Command -> command word; empty past the table.
std::string command_to_name(int command);
/// The command a request's URI names: the text after its last "/" up to "?",
/// unless a "functionList" entry's "cmd" equals that whole component.
std::string command_word(const std::string& uri);
