// Independent jobs run side by side, a bounded number at once: the readers of
// a state listing, the script calls of a library's start-up. Each job writes
// only its own slot, so the caller merges the slots in index order and gets
// what running them one after another would give.
#pragma once

#include <cstddef>
#include <functional>

/// The machine's cores, at least 1: how many script-bound jobs run at once.
std::size_t core_count();

/// Runs job(0) .. job(count - 1) on at most `width` threads, the calling
/// thread among them, and returns once all have ended. A job that throws does
/// not stop the others; the failure of the lowest index is rethrown at the end.
void run_bounded(std::size_t count, std::size_t width, const std::function<void(std::size_t)>& job);
