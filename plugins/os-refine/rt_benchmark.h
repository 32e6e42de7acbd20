// The benchmark records OsRefine exports by name (C linkage), so a host can
// read the run and its parameters.
#pragma once

#include <cstdint>
#include <ctime>

extern "C" {
/// The benchmark run started last; zero when none is recorded.
struct RtBenchmark {
  std::uint8_t running;
  std::int32_t duration_min;
  struct timespec start;  // CLOCK_MONOTONIC
};
/// cyclictest's priority and interval (microseconds), from the parameter file.
struct RtBenchmarkParam {
  std::int32_t priority;
  std::int32_t periodic_us;
};
}
