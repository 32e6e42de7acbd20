// Why and when the suite shuts down.
//
// SIGINT and SIGTERM are blocked in every thread (call block_quit_signals()
// first thing in main) and taken by one listener thread, so they arrive here as
// events instead of interrupting whatever runs. The first reason wins; later
// ones are not acted on.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace kestrum::launcher {

void block_quit_signals();

struct QuitReason {
  bool frontend_ended = false;  // else a signal
  int signal = 0;
};

class QuitEvents {
public:
  /// Starts the thread that turns SIGINT/SIGTERM into reasons.
  void listen_for_signals();

  /// Offers a reason; ignored once one has been taken.
  void post(QuitReason reason);

  /// Waits for the first reason.
  QuitReason wait_reason();

  /// kestrum_quit_done_ch: raised once the shutdown is complete.
  void raise_done();
  void wait_done();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<QuitReason> reason_;
  bool taken_ = false;
  bool done_ = false;
};

}  // namespace kestrum::launcher
