// The real-time kernel (install, remove, installer progress) and the latency
// benchmark (cyclictest under stress-ng load, its progress and its result).
#pragma once

#include <nlohmann/json.hpp>

#include "rt_benchmark.h"

int ProcessRealtime(const char*, char*, void*, void*);
int ProcessRtBenchmark(const char*, char*, void*, void*);

/// State items answered here, each writing the whole result.
void ProcessStateRealtime(const nlohmann::json& request, nlohmann::json& result);
void ProcessStateRtBenchmark(const nlohmann::json& request, nlohmann::json& result);
void ProcessStateRtBenchmarkResult(const nlohmann::json& request, nlohmann::json& result);

/// Loads the benchmark parameters, writing the defaults first when needed.
void initRtBenchmarkParam();
