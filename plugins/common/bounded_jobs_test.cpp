#include "bounded_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every job runs exactly once, whatever the width, and never more at once than it.
TEST(RunBounded, RunsEachJobOnceWithinTheWidth) {
  struct Case {
    std::size_t count, width;
  } cases[] = {{0, 4}, {1, 4}, {7, 1}, {7, 3}, {50, 8}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " width " + std::to_string(c.width));
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<std::size_t> running{0}, most{0};
    run_bounded(c.count, c.width, [&](std::size_t i) {
      const std::size_t now = ++running;
      for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      ++runs[i];
      --running;
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << "job " << i;
    EXPECT_LE(most.load(), std::max<std::size_t>(c.width, 1));
  }
}

// A failing job leaves the others running; the lowest failing index is reported.
TEST(RunBounded, RethrowsTheFirstFailureAfterAllJobs) {
  std::atomic<int> done{0};
  try {
    run_bounded(10, 3, [&](std::size_t i) {
      if (i == 7 || i == 4) throw std::runtime_error("job " + std::to_string(i));
      ++done;
    });
    FAIL() << "no failure reported";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 4");
  }
  EXPECT_EQ(done, 8);
}

}  // namespace
