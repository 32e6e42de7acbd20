// A small WebSocket server standing in for the hub in the programs' tests: it
// records what its clients send, sends requests, closes connections, can
// refuse new ones and can stop answering pings.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kestrum::testing {

class FakeHub {
 public:
  using clock = std::chrono::steady_clock;

  struct Message {
    std::string text;
    int connection;  // 1 for the first connection, 2 for the next...
    clock::time_point at;
  };

  /// How the client ended the last connection that closed.
  struct CloseReason {
    int code = 0;  // 1000 for a normal close
    std::string reason;
  };

  FakeHub();
  ~FakeHub();

  unsigned short port() const;

  /// Waits for the next message of a client (in arrival order).
  std::optional<Message> next(std::chrono::milliseconds timeout);
  /// Waits until `count` connections have opened / closed in total.
  bool wait_opened(int count, std::chrono::milliseconds timeout);
  bool wait_closed(int count, std::chrono::milliseconds timeout);
  CloseReason last_close() const;

  /// To / of the latest connection.
  void send(const std::string& text);
  void close_connection();
  void set_accepting(bool accepting);
  void set_answer_pings(bool answer);
  int pings() const;

 private:
  struct Impl;  // the WebSocket++ server, kept out of the tests' compile
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrum::testing
