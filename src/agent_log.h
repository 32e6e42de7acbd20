// The agent's log levels at its call sites (level, colour, marks, tag).
#pragma once

#include "kestrum/nrvlog.h"

#define AGENT_LOG_ERROR(...) KESTRUM_LOG(2, 6, "<cyan>", "</cyan>", "LOG_ERROR", __VA_ARGS__)
#define AGENT_LOG_NOTICE(...) KESTRUM_LOG(4, 0, nullptr, nullptr, "LOG_NOTICE", __VA_ARGS__)
#define AGENT_LOG_INFO(...) KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", __VA_ARGS__)
