// Holds library calls until every feature library has initialised. The agent
// connects and announces its plugins while the libraries still start (their
// start-up runs scripts and can take seconds); a request that reaches a
// library waits here, so none is answered by a library that is not ready.
#pragma once

#include <condition_variable>
#include <mutex>

class LibraryGate {
 public:
  /// Lets every waiting and later call through.
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  /// Returns once the gate is open.
  void wait() const {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};
