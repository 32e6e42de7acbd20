// The Lockdown feature library: keyboard filter, RAM overlay write filter,
// automatic logon, boot options and kiosk shell launcher. Every handler runs
// scripts from "./scripts" (relative to the agent's working directory) and
// answers one JSON object; DoCommand wraps it in the answer envelope.
#pragma once

#include <cstddef>
#include <string>

namespace lockdown {

/// The command words, in table order; NOT_FOUND stands for any other word.
enum Command { STATE, KEYBOARDFILTER, AUTOMATICLOGON, UNIFIEDWRITEFILTER, BOOTOPTION, SHELLLAUNCHER, NOT_FOUND };
extern const char* const CommandNames[NOT_FOUND];

/// Exact, case-sensitive lookup; NOT_FOUND (6) for a word not in the table.
int name_to_command(const std::string& word);
/// The word of a command number; empty for any number outside the table.
std::string command_to_name(int command);

/// The whole answer envelope for one request text (always fits kResultBufferSize).
std::string answer_request(const char* request);

// Handlers: parse the request text, do the work, write one JSON object into
// `result` (kResultBufferSize bytes). A request member of the wrong type throws
// BadRequest (request_param.h), which DoCommand turns into a 400 result.
int ProcessState(const char* request, char* result);
int ProcessKeyboardfilter(const char* request, char* result);
int ProcessAutomaticLogon(const char* request, char* result);
int ProcessUnifiedwritefilter(const char* request, char* result);
int ProcessBootoption(const char* request, char* result);
int ProcessShelllauncher(const char* request, char* result);

// State readers: each writes one JSON object named after its item into `out`
// (`size` bytes); false when the text does not fit.
bool getAutomaticlogonStatus(char* out, std::size_t size);
bool getKeyboardfilterStatus(char* out, std::size_t size);
bool getUnifiedwritefilterStatus(char* out, std::size_t size);
bool getBootoptionStatus(char* out, std::size_t size);
bool getShelllauncherStatus(char* out, std::size_t size);
void getUser(char* out, std::size_t size);
void getAutologonUser(char* out, std::size_t size);

/// A desktop binding text ("['<Control><Alt>Delete']") as a shortcut text
/// ("Control+Alt+Delete"); "disable" for an empty list ("@as []").
std::string convert2shortcut(const std::string& binding);
/// Remembers each predefined key's current binding and stores the list again
/// through the update script (the list text goes on its standard input).
int ProcessUpdatePredefinedKeyList();

}  // namespace lockdown
