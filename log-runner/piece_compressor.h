// Compresses rotated log pieces on background threads, so that capturing a
// fast command never waits for the compressor. A thread hands every piece
// waiting to one compressor process, whose start would otherwise cost more
// than a small piece. The threads and the queue are bounded: once
// `max_waiting` pieces wait, the next add() waits for a thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrum::log::maintenance {

class PieceCompressor {
 public:
  // `workers` threads at most (started on the first piece), at least one.
  PieceCompressor(std::string log_root, std::size_t workers, std::size_t max_waiting);
  // Compresses what is still queued, then ends the threads.
  ~PieceCompressor();
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  // Queues a piece of the history for compress_pieces() with these limits.
  void add(std::string piece, std::uint64_t total_max_bytes, std::uint64_t keep_free_bytes);
  // Waits until every queued piece is compressed and the history trimmed.
  void finish();

 private:
  struct Job {
    std::string piece;
    std::uint64_t total_max_bytes;
    std::uint64_t keep_free_bytes;
  };
  void do_work();

  static constexpr std::size_t kMostPerCompressor = 64;

  const std::string log_root_;
  const std::size_t max_workers_;
  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::size_t busy_ = 0;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kestrum::log::maintenance
