// OsRefine's internal interface: the command table, the progress of the two
// long-running settings, the feature handlers and the small script helpers
// they share. Handlers take the whole request text and a result buffer of
// kResultBufferSize bytes, write one compact JSON object and return 0. A
// request member that is missing or of the wrong type throws a
// nlohmann::json::exception, which DoCommand answers with status 400.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum Command {
  CMD_STATE, CMD_NOTIFICATION, CMD_SOFTWAREUPDATE, CMD_HIBERNATE, CMD_DEVICECONTROL,
  CMD_CRASHSCREEN, CMD_TOUCHCONTROL, CMD_REALTIME, CMD_RT_BENCHMARK, CMD_ENERGYALL,
  CMD_ENERGYSLEEP, CMD_ENERGYMODE, CMD_HDMIONOFF, CMD_FASTSTARTUP, CMD_DISPLAYMANAGER,
  CMD_POWERMANAGER, CMD_UART, CMD_PACKAGE, CMD_COUNT
};

/// Command word -> Command; CMD_COUNT (18) for a word not in the table.
Command name_to_command(const std::string& word);
/// Command -> command word; empty past the table.
std::string command_to_name(int command);
/// The command a request's URI names: the text after its last "/" up to "?",
/// unless a "functionList" entry's "cmd" equals that whole component.
std::string command_word(const std::string& uri);

/// The USB device classes of the allow-list, in their fixed order.
inline constexpr const char* DeviceClasses[] = {"Keyboard", "Mouse",  "Wireless_Keyboard_Mouse",
                                                "Audio",    "Camera", "USB_Hub",
                                                "Printer",  "USB_storage"};

/// Progress of the last software-update / hibernation change, 0 to 100.
extern std::atomic<int> update_sync;
extern std::atomic<int> hibernate_sync;
/// The text shown with a progress value.
std::string getProgressInfo(int progress);

/// Starts the detached worker of a long-running setting on a copy of `request`.
void startWorker(Command command, const std::string& request);

using Handler = int (*)(const char* request, char* result, void*, void*);

int ProcessState(const char*, char*, void*, void*);
int ProcessNotification(const char*, char*, void*, void*);
int ProcessSoftwareupdate(const char*, char*, void*, void*);
int ProcessHibernate(const char*, char*, void*, void*);
int ProcessDevicecontrol(const char*, char*, void*, void*);
int Processcrashscreen(const char*, char*, void*, void*);
int Processtouchcontrol(const char*, char*, void*, void*);
int ProcessRealtime(const char*, char*, void*, void*);
int ProcessRtBenchmark(const char*, char*, void*, void*);
int Processenergyall(const char*, char*, void*, void*);
int Processenergysleep(const char*, char*, void*, void*);
int Processenergymode(const char*, char*, void*, void*);
int Processhdmionoff(const char*, char*, void*, void*);
int Processfaststartup(const char*, char*, void*, void*);
int Processdisplaymanager(const char*, char*, void*, void*);
int Processpowermanager(const char*, char*, void*, void*);
int Processuart(const char*, char*, void*, void*);
int ProcessPackage(const char*, char*, void*, void*);

/// Workers: run the change, then call `done(request, result)` once.
using Completion = void (*)(const std::string& request, const std::string& result);
void ProcessSoftwareupdate_async(std::string request, Completion done);
void ProcessHibernate_async(std::string request, Completion done);

/// State items answered by the real-time module, each writing the whole result.
void ProcessStateRealtime(const nlohmann::json& request, nlohmann::json& result);
void ProcessStateRtBenchmark(const nlohmann::json& request, nlohmann::json& result);
void ProcessStateRtBenchmarkResult(const nlohmann::json& request, nlohmann::json& result);
/// Loads the benchmark parameters, writing the defaults first when needed.
void initRtBenchmarkParam();

// Script helpers.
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
