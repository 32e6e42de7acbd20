// The agent's WebSocket connection to the hub. One network thread runs every
// connection event and, through the request handler, every request. It never
// reconnects by itself: the service loop calls connect() while disconnected
// and the liveness loop closes a connection that stopped answering pings.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

class utility_client {
 public:
  using client = websocketpp::client<websocketpp::config::asio_client>;

  /// Prepares the endpoint and starts the network thread; does not connect.
  utility_client(std::string server, std::string port);
  ~utility_client();
  utility_client(const utility_client&) = delete;
  utility_client& operator=(const utility_client&) = delete;

  /// Starts one connection attempt to ws://server:port.
  void connect();
  /// Starts an orderly close (1000) of the current connection.
  void close();
  /// Sends one text message; true when sending failed.
  bool send_msg(const std::string& text);
  /// Sends one ping ("Ping Data") after clearing the pong flag.
  void ping();
  void exception_handling(const std::string& text);

  /// Installs the request handler, called on the network thread in a turn of
  /// its own for each message queued; it takes one request per call.
  void addMsgHandler(std::function<void()> handler);
  void msgInvoke();
  /// The oldest queued request text (network thread only).
  std::optional<std::string> take_request();

  bool is_connected() const { return connected_; }
  bool is_closing() const { return closing_; }
  /// Counts the connections opened so far: tells one connection from the next.
  std::uint64_t connection_id() const { return opened_; }
  /// Waits up to `timeout` for the pong of the last ping.
  bool wait_for_pong(std::chrono::milliseconds timeout);
  /// Signs of life besides pongs: a request being handled (the network
  /// thread cannot read a pong meanwhile), and a count of everything that
  /// arrived from the hub or was handled.
  bool busy() const { return busy_ > 0; }
  std::uint64_t activity() const { return activity_; }
  /// Waits up to `timeout`, less once a connection after `seen` (a connection_id()) opened.
  void wait_for_open_after(std::uint64_t seen, std::chrono::milliseconds timeout);

 private:
  void post_turn();
  void on_open(websocketpp::connection_hdl hdl);
  void on_message(websocketpp::connection_hdl hdl, client::message_ptr msg);
  void on_close(websocketpp::connection_hdl hdl);
  bool on_ping(websocketpp::connection_hdl hdl, std::string payload);
  void on_pong(websocketpp::connection_hdl hdl, std::string payload);
  websocketpp::connection_hdl current() const;

  std::deque<std::string> inbound_;
  bool turn_posted_ = false;  // network thread only
  std::atomic<bool> connected_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> pong_{false};
  std::atomic<std::uint64_t> opened_{0};
  std::atomic<int> busy_{0};
  std::atomic<std::uint64_t> activity_{0};
  std::condition_variable pong_signal_;
  std::mutex pong_mutex_;
  std::condition_variable open_signal_;
  std::mutex open_mutex_;
  client endpoint_;
  mutable std::mutex hdl_mutex_;
  websocketpp::connection_hdl hdl_;
  std::shared_ptr<std::thread> thread_;
  std::string server_;
  std::string port_;
  std::mutex handler_mutex_;
  std::function<void()> handler_;
};

/// The liveness check: a ping every `interval` while connected; five pongs
/// missed in a row on one connection close it. A wait without a pong does not
/// count as missed while a request is being handled or when anything else
/// came from the hub meanwhile: a slow handler must not cost the connection
/// and with it every other request in flight. A new connection starts with
/// nothing missed.
class LivenessCheck {
 public:
  struct Timing {
    std::chrono::milliseconds interval{std::chrono::seconds(10)};
    std::chrono::milliseconds pong_wait{std::chrono::seconds(10)};
  };
  static constexpr int kMaxMissed = 5;

  // Two constructors, not a default argument: GCC refuses `Timing timing = {}`
  // while the enclosing class is still incomplete.
  explicit LivenessCheck(utility_client& client) : LivenessCheck(client, Timing{}) {}
  LivenessCheck(utility_client& client, Timing timing) : client_(client), timing_(timing) {}

  /// One round: a pause while disconnected, else one ping and its pong.
  void round();
  /// Pongs missed in a row on the current connection.
  int missed() const { return missed_; }

 private:
  utility_client& client_;
  Timing timing_;
  int missed_ = 0;
  std::uint64_t counted_ = 0;  // the connection `missed_` belongs to
};

/// The liveness loop: rounds of LivenessCheck for ever.
[[noreturn]] void processClientPing(utility_client& client);
