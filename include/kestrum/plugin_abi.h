// The four C entry points every feature library exports, and the buffer sizes
// that are part of that contract. The agent resolves them by name with dlsym.
#pragma once

#include <cstddef>

namespace kestrum {
/// A request envelope handed to DoCommand is at most this many bytes, without its NUL.
inline constexpr std::size_t kRequestMaxBytes = 1023;
/// DoCommand's result buffer: zero-filled by the agent, one NUL-terminated envelope back.
inline constexpr std::size_t kResultBufferSize = 20480;
}  // namespace kestrum

extern "C" {
/// Called once after loading, with the plugin's compact JSON entry and two null pointers.
int Initialize(const char* config, void* reserved1, void* reserved2);
/// Resolved but never called by the agent.
int Uninitialize(const char* text);
/// Answers one request envelope into `result` (kResultBufferSize bytes); leaving it
/// empty makes the agent answer "not supported". `context` and `reserved` are unused.
int DoCommand(const char* request, char* result, void* context, void* reserved);
/// Must exist; the agent never calls it. A library may use it to start async work.
int RegisterCallback(const char* request, void* reserved);
}

namespace kestrum {
using InitializeFn = int (*)(const char*, void*, void*);
using UninitializeFn = int (*)(const char*);
using DoCommandFn = int (*)(const char*, char*, void*, void*);
using RegisterCallbackFn = int (*)(const char*, void*);
}  // namespace kestrum
