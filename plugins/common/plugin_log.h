// The log calls the feature libraries make, with the level, colour and marks
// each severity uses. The calls themselves are the agent's exported NrvLog_*
// functions, resolved when the library is loaded.
#pragma once

#include "kestrum/nrvlog.h"

#define PLUGIN_LOG_ERROR(...) KESTRUM_LOG(2, 6, "<cyan>", "</cyan>", "LOG_ERROR", __VA_ARGS__)
#define PLUGIN_LOG_WARN(...) KESTRUM_LOG(3, 2, "<green>", "</green>", "LOG_WARN", __VA_ARGS__)
// No marks at all (null, not empty): a file record without marks is the bare
// message when the information suffix is off.
#define PLUGIN_LOG_NOTICE(...) KESTRUM_LOG(4, 0, nullptr, nullptr, "LOG_NOTICE", __VA_ARGS__)
#define PLUGIN_LOG_INFO(...) KESTRUM_LOG(5, 0, nullptr, nullptr, "LOG_INFO", __VA_ARGS__)
