// Software update and hibernation: answered at once with 202 (or 507), then
// finished on a detached worker that reports its progress here and its
// outcome as a callback result envelope.
#pragma once

#include <atomic>
#include <string>

#include "command_table.h"

/// Progress of the last software-update / hibernation change, 0 to 100.
extern std::atomic<int> update_sync;
extern std::atomic<int> hibernate_sync;
/// The text shown with a progress value.
std::string getProgressInfo(int progress);

int ProcessSoftwareupdate(const char*, char*, void*, void*);
int ProcessHibernate(const char*, char*, void*, void*);

/// Starts the detached worker of CMD_SOFTWAREUPDATE or CMD_HIBERNATE on a copy
/// of `request`; its result goes to the agent's callback result queue.
void startWorker(Command command, const std::string& request);

/// Workers: run the change, then call `done(request, result)` once.
using Completion = void (*)(const std::string& request, const std::string& result);
void ProcessSoftwareupdate_async(std::string request, Completion done);
void ProcessHibernate_async(std::string request, Completion done);
