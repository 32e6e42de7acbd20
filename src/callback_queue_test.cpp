/*
 * Checks the host's string queue first from a single thread, then with four producers against one
 * consumer. In the second test each string carries its worker's number and a counter, so the
 * consumer can verify every worker's order separately, however the workers interleave.
 */
#include "kestrum/callback_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CallbackResultQueue, FirstInFirstOut) {
  kestrum::CallbackResultQueue queue;
  EXPECT_FALSE(queue.try_pop().has_value());
  queue.push("a");
  queue.push("b");
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.try_pop(), "a");
  EXPECT_EQ(queue.try_pop(), "b");
  EXPECT_FALSE(queue.try_pop().has_value());
}

// Worker threads push while the service thread drains: nothing is lost or
// duplicated, and each worker's envelopes keep their order.
TEST(CallbackResultQueue, ConcurrentProducersAndOneConsumer) {
  kestrum::CallbackResultQueue queue;
  constexpr int kWorkers = 4, kEach = 2000;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&queue, w] {
      for (int i = 0; i < kEach; ++i) queue.push(std::to_string(w) + ":" + std::to_string(i));
    });
  std::vector<int> next(kWorkers, 0);
  int received = 0;
  while (received < kWorkers * kEach) {
    auto item = queue.try_pop();
    // An empty queue only means the workers are behind, so the loop ends on the received count,
    // not on emptiness.
    if (!item) {
      std::this_thread::yield();
      continue;
    }
    auto colon = item->find(':');
    int w = std::stoi(item->substr(0, colon));
    int i = std::stoi(item->substr(colon + 1));
    // For "3:17", w is 3 and i is 17, which passes only if worker 3's items 0 to 16 came first.
    ASSERT_EQ(i, next[w]) << "worker " << w << " out of order";
    ++next[w];
    ++received;
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
