/*
 * Threads draw job indexes from one shared counter, so a slow job occupies one thread while the
 * others carry on.
 */
#include "bounded_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

std::size_t core_count() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_bounded(std::size_t count, std::size_t width, const std::function<void(std::size_t)>& job) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < count;) {
      try {
        job(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  // Counts from 1 because the caller works too: width 3 with 7 jobs starts two helpers, width 0 or
  // 1 none.
  for (std::size_t n = 1; n < std::min(width, count); ++n) helpers.emplace_back(work);
  work();
  for (auto& helper : helpers) helper.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}
