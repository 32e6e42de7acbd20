// The FIFO of complete envelope texts that feature-library worker threads fill
// and the agent's service thread drains. The lock lives inside the type, so the
// agent and every library that compiles this header agree on how it is guarded.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kestrum {

class CallbackResultQueue {
 public:
  /// Appends one envelope text (any thread).
  void push(std::string envelope) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(envelope));
  }

  /// Removes and returns the oldest envelope, or nothing when empty (any thread).
  std::optional<std::string> try_pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::string front = std::move(items_.front());
    items_.pop_front();
    return front;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> items_;
};

}  // namespace kestrum
