// A small WebSocket server standing in for the hub: it records what the agent
// sends, sends requests, closes connections, can refuse new ones and can stop
// answering pings.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

class HubFixture {
 public:
  using server = websocketpp::server<websocketpp::config::asio>;
  using clock = std::chrono::steady_clock;

  struct Message {
    std::string text;
    int connection;  // 1 for the first connection, 2 for the next...
    clock::time_point at;
  };

  HubFixture();
  ~HubFixture();

  unsigned short port() const { return port_; }

  /// Waits for the next message of the agent (in arrival order).
  std::optional<Message> next(std::chrono::milliseconds timeout);
  /// Waits until `count` connections have opened / closed in total.
  bool wait_opened(int count, std::chrono::milliseconds timeout);
  bool wait_closed(int count, std::chrono::milliseconds timeout);

  void send(const std::string& text);
  void close_connection();
  void set_accepting(bool accepting);
  void set_answer_pings(bool answer);
  int pings() const;

 private:
  template <class Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred);

  server endpoint_;
  std::thread thread_;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> messages_;
  websocketpp::connection_hdl current_;
  int opened_ = 0;
  int closed_ = 0;
  int pings_ = 0;
  bool accepting_ = true;
  bool answer_pings_ = true;
};
