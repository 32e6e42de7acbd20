// The log call sites of the agent and the feature libraries: level, colour
// number, open and close marks and tag of each kind of record, over the agent's
// exported NrvLog_* calls (kestrum/nrvlog.h). No marks is a null pointer, not
// an empty text: a file record without marks is written bare.
#pragma once

#include "kestrum/nrvlog.h"

#define KLOG_ERROR(...) KESTRUM_LOG(2, 6, "<cyan>", "</cyan>", "LOG_ERROR", __VA_ARGS__)
#define KLOG_WARN(...) KESTRUM_LOG(3, 3, "<yellow>", "</yellow>", "LOG_WARN", __VA_ARGS__)
#define KLOG_NOTICE(...) KESTRUM_LOG(4, 0, nullptr, nullptr, "LOG_NOTICE", __VA_ARGS__)
#define KLOG_INFO(...) KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", __VA_ARGS__)

// The common helpers' and OsRefine's own looks: green warnings, information
// without marks (the bare message in a file record when the suffix is off).
#define KLOG_WARN_GREEN(...) KESTRUM_LOG(3, 2, "<green>", "</green>", "LOG_WARN", __VA_ARGS__)
#define KLOG_INFO_UNMARKED(...) KESTRUM_LOG(5, 0, nullptr, nullptr, "LOG_INFO", __VA_ARGS__)
