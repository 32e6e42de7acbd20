// Build stamps fixed when a program is linked; they are only logged.
#pragma once

namespace kestrum {

#ifndef KESTRUM_BUILD_TIME
#define KESTRUM_BUILD_TIME "unknown"
#endif
#ifndef KESTRUM_BUILD_VERSION
#define KESTRUM_BUILD_VERSION "unknown"
#endif

inline constexpr const char* BuildTime = KESTRUM_BUILD_TIME;
inline constexpr const char* BuildVersion = KESTRUM_BUILD_VERSION;

}  // namespace kestrum
