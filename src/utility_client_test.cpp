// The connection client and its liveness check against a small WebSocket
// server: a close that finds no connection must not keep the service loop from
// reconnecting, and missed pongs count per connection.
#include "utility_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_hub.h"
#include "test_support.h"

namespace {
using kestrum::testing::FakeHub;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  for (auto end = std::chrono::steady_clock::now() + timeout; !condition();
       std::this_thread::sleep_for(10ms))
    if (std::chrono::steady_clock::now() > end) return false;
  return true;
}

TEST(UtilityClient, CloseOfAVanishedConnectionLeavesRoomForTheNextAttempt) {
  FakeHub hub;
  utility_client client("127.0.0.1", std::to_string(hub.port()));
  client.connect();
  ASSERT_TRUE(hub.wait_opened(1, 10s));
  ASSERT_TRUE(eventually([&] { return client.is_connected(); }));

  // The hub goes away while the liveness loop waits for a pong; then the loop
  // closes the connection that no longer exists.
  hub.close_connection();
  ASSERT_TRUE(eventually([&] { return !client.is_connected(); }));
  client.close();
  EXPECT_FALSE(client.is_closing()) << "the service loop would wait for ever";

  client.connect();
  EXPECT_TRUE(hub.wait_opened(2, 10s));
}

// The service loop announces a new connection as soon as it opens; a wait that
// missed the opening would hold the announcement back for the whole bound
// (here long enough that the test's own time limit ends it).
TEST(UtilityClient, WaitForOpenEndsOnceTheConnectionOpened) {
  FakeHub hub;
  utility_client client("127.0.0.1", std::to_string(hub.port()));
  const std::uint64_t seen = client.connection_id();
  client.connect();
  client.wait_for_open_after(seen, 1h);
  EXPECT_TRUE(client.is_connected());
  // An opening that came before the wait began counts too.
  client.wait_for_open_after(seen, 1h);
  EXPECT_EQ(client.connection_id(), seen + 1);
}

TEST(LivenessCheck, MissedPongsCountPerConnection) {
  FakeHub hub;
  hub.set_answer_pings(false);
  utility_client client("127.0.0.1", std::to_string(hub.port()));
  client.connect();
  ASSERT_TRUE(eventually([&] { return client.is_connected(); }));
  LivenessCheck check(client, {10ms, 50ms});
  for (int i = 0; i < 3; ++i) check.round();
  EXPECT_EQ(check.missed(), 3);

  // The hub drops the connection; the next one starts with nothing missed.
  hub.close_connection();
  ASSERT_TRUE(eventually([&] { return !client.is_connected(); }));
  client.connect();
  ASSERT_TRUE(hub.wait_opened(2, 10s));
  ASSERT_TRUE(eventually([&] { return client.is_connected(); }));
  for (int missed = 1; missed < LivenessCheck::kMaxMissed; ++missed) {
    check.round();
    EXPECT_EQ(check.missed(), missed);
  }
  EXPECT_FALSE(hub.wait_closed(2, 0ms)) << "closed before its fifth missed pong";
  check.round();
  EXPECT_TRUE(hub.wait_closed(2, 10s));
}

TEST(LivenessCheck, ASlowRequestOrOtherTrafficIsNoMissedPong) {
  FakeHub hub;
  hub.set_answer_pings(false);
  utility_client client("127.0.0.1", std::to_string(hub.port()));
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false, running = false;
  client.addMsgHandler([&] {
    client.take_request();
    std::unique_lock lock(mutex);
    running = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  client.connect();
  ASSERT_TRUE(eventually([&] { return client.is_connected(); }));
  LivenessCheck check(client, {1ms, 20ms});

  // The network thread is inside a handler: no pong can be read.
  hub.send("{\"URI\":\"/slow\"}");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running; }));
  }
  for (int i = 0; i < 2 * LivenessCheck::kMaxMissed; ++i) check.round();
  EXPECT_EQ(check.missed(), 0);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();

  // Messages from the hub during each wait count as life too.
  client.addMsgHandler([&] { client.take_request(); });
  std::atomic<bool> talking{true};
  std::thread talker([&] {
    while (talking) {
      hub.send("{}");
      std::this_thread::sleep_for(2ms);
    }
  });
  for (int i = 0; i < 2 * LivenessCheck::kMaxMissed; ++i) check.round();
  talking = false;
  talker.join();
  EXPECT_EQ(check.missed(), 0);
  EXPECT_FALSE(hub.wait_closed(1, 0ms));

  // Silence with nothing to do is still a missed pong (a message still in
  // flight when the talk stopped may save one more round).
  for (int i = 0; i < LivenessCheck::kMaxMissed + 1 && !hub.wait_closed(1, 0ms); ++i) check.round();
  EXPECT_TRUE(hub.wait_closed(1, 10s));
}

}  // namespace
