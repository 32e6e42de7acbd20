/*
 * Passes pieces from the threads that call add() to worker threads that run compress_pieces(). One
 * mutex guards the queue, the busy count and the ending flag. One condition variable serves
 * callers waiting for room, idle workers and finish(), so changes go out with notify_all: a single
 * wake-up could reach a thread whose condition is still false.
 */
#include "piece_compressor.h"

#include "history.h"

#include <algorithm>

namespace kestrum::log::maintenance {

// Zero is raised to 1 for both bounds: with no room in the queue add() would wait forever, and
// with no worker nothing would empty it.
PieceCompressor::PieceCompressor(std::string log_root, std::size_t workers,
                                 std::size_t max_waiting)
    : log_root_(std::move(log_root)),
      max_workers_(std::max<std::size_t>(workers, 1)),
      max_waiting_(std::max<std::size_t>(max_waiting, 1)) {}

PieceCompressor::~PieceCompressor() {
  finish();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void PieceCompressor::add(std::string piece, std::uint64_t total_max_bytes,
                          std::uint64_t keep_free_bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < max_waiting_; });
  queue_.push_back({std::move(piece), total_max_bytes, keep_free_bytes});
  // Another thread only when every running one is busy.
  if (workers_.size() < max_workers_ && busy_ + queue_.size() > workers_.size())
    workers_.emplace_back([this] { do_work(); });
  lock.unlock();
  changed_.notify_all();
}

void PieceCompressor::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void PieceCompressor::do_work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;
    // Everything waiting goes to one compressor, with the newest limits.
    std::vector<std::string> pieces;
    std::uint64_t total_max_bytes = 0;
    std::uint64_t keep_free_bytes = 0;
    while (!queue_.empty() && pieces.size() < kMostPerCompressor) {
      pieces.push_back(std::move(queue_.front().piece));
      total_max_bytes = queue_.front().total_max_bytes;
      keep_free_bytes = queue_.front().keep_free_bytes;
      queue_.pop_front();
    }
    // Raised before the lock is released, so finish() can't see an empty queue and no busy worker
    // while this batch is still in hand.
    ++busy_;
    lock.unlock();
    changed_.notify_all();  // room in the queue
    compress_pieces(pieces, log_root_, total_max_bytes, keep_free_bytes);
    lock.lock();
    --busy_;
    changed_.notify_all();  // finish() may be waiting
  }
}

}  // namespace kestrum::log::maintenance
