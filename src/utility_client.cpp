#include "utility_client.h"

#include <cstdio>

#include "kestrum/hub_connection.h"
#include "log_macros.h"

namespace {
// Requests are at most a kilobyte; anything far beyond that is not the hub speaking.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
}  // namespace

utility_client::utility_client(std::string server, std::string port)
    : server_(std::move(server)), port_(std::move(port)) {
  using std::placeholders::_1;
  using std::placeholders::_2;
  endpoint_.clear_access_channels(websocketpp::log::alevel::all);
  endpoint_.clear_error_channels(websocketpp::log::elevel::all);
  endpoint_.init_asio();
  endpoint_.set_max_message_size(kMaxMessageBytes);
  endpoint_.set_open_handler(std::bind(&utility_client::on_open, this, _1));
  endpoint_.set_message_handler(std::bind(&utility_client::on_message, this, _1, _2));
  endpoint_.set_close_handler(std::bind(&utility_client::on_close, this, _1));
  endpoint_.set_ping_handler(std::bind(&utility_client::on_ping, this, _1, _2));
  endpoint_.set_pong_handler(std::bind(&utility_client::on_pong, this, _1, _2));
  kestrum::guard_hub_connections(endpoint_, [](const std::string& why) {
    KLOG_ERROR("[Agent] %s", why.c_str());
  });
  // Keeps run() from returning while there is no connection; without it the network thread could
  // end before the first connect().
  endpoint_.start_perpetual();
  thread_ = std::make_shared<std::thread>(&client::run, &endpoint_);
}

utility_client::~utility_client() {
  endpoint_.stop_perpetual();
  websocketpp::lib::error_code ec;
  endpoint_.close(current(), websocketpp::close::status::going_away, "", ec);
  // Makes run() return so that the thread can be joined before the members its handlers use are
  // destroyed.
  endpoint_.stop();
  if (thread_ && thread_->joinable()) thread_->join();
}

websocketpp::connection_hdl utility_client::current() const {
  std::lock_guard<std::mutex> lock(hdl_mutex_);
  return hdl_;
}

void utility_client::connect() {
  websocketpp::lib::error_code ec;
  // WebSocket++ reads "ws://host:" as port 80; without a configured port the
  // address is invalid and no attempt is made.
  if (port_.empty()) {
    exception_handling(websocketpp::error::make_error_code(websocketpp::error::invalid_port).message());
    return;
  }
  client::connection_ptr con = endpoint_.get_connection("ws://" + server_ + ":" + port_, ec);
  if (ec) {
    exception_handling(ec.message());
    return;
  }
  {
    // The handle is stored before the attempt starts, because on_open compares against it and
    // would close a connection it does not find to be current.
    std::lock_guard<std::mutex> lock(hdl_mutex_);
    hdl_ = con->get_handle();
  }
  endpoint_.connect(con);
}

void utility_client::close() {
  connected_ = false;
  // Set before the close starts: on_close runs on the network thread and may clear the flag at
  // once, and setting it afterwards would leave the service loop waiting.
  closing_ = true;
  websocketpp::lib::error_code ec;
  endpoint_.close(current(), websocketpp::close::status::normal, "", ec);
  if (ec) {
    std::printf("> Error initiating close: %s\n", ec.message().c_str());
    std::fflush(stdout);
    // Nothing is closing, so no on_close will clear the flag: the connection
    // is already gone and the service loop may start the next attempt.
    closing_ = false;
  }
  KLOG_INFO("[Agent] Close connection");
}

bool utility_client::send_msg(const std::string& text) {
  websocketpp::lib::error_code ec;
  endpoint_.send(current(), text, websocketpp::frame::opcode::text, ec);
  if (ec) exception_handling(ec.message());
  return static_cast<bool>(ec);
}

void utility_client::ping() {
  // Cleared before sending, so that a quick pong is not wiped out and an old one does not count
  // for this ping.
  pong_ = false;
  websocketpp::lib::error_code ec;
  endpoint_.ping(current(), "Ping Data", ec);
}

void utility_client::exception_handling(const std::string& text) {
  KLOG_ERROR("[Agent] exception_handling: %s", text.c_str());
}

void utility_client::addMsgHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  handler_ = std::move(handler);
}

void utility_client::msgInvoke() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(handler_mutex_);
    handler = handler_;
  }
  if (!handler) return;
  ++busy_;
  try {
    handler();
  } catch (...) {
    --busy_;
    ++activity_;
    throw;
  }
  --busy_;
  ++activity_;
}

std::optional<std::string> utility_client::take_request() {
  // The queue needs no lock, since on_message fills it and the handler empties it on the same
  // thread.
  if (inbound_.empty()) return std::nullopt;
  std::string text = std::move(inbound_.front());
  inbound_.pop_front();
  return text;
}

bool utility_client::wait_for_pong(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(pong_mutex_);
  // The flag is tested before sleeping, so a pong that arrived between ping() and this call still
  // counts. False means the time ran out.
  return pong_signal_.wait_for(lock, timeout, [this] { return pong_.load(); });
}

void utility_client::wait_for_open_after(std::uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(open_mutex_);
  // The caller reads `seen` before it starts the attempt; read later, it could already include the
  // opening and the wait would last the full timeout.
  open_signal_.wait_for(lock, timeout, [&] { return opened_ != seen; });
}

void utility_client::on_open(websocketpp::connection_hdl hdl) {
  // An older attempt that completes late is not the connection we use.
  if (hdl.lock() != current().lock()) {
    websocketpp::lib::error_code ec;
    endpoint_.close(hdl, websocketpp::close::status::normal, "", ec);
    return;
  }
  {
    // Changing both values under the lock keeps a waiter from missing the signal between its test
    // and its sleep, and a waiter that sees the new count also finds the client connected.
    std::lock_guard<std::mutex> lock(open_mutex_);
    ++opened_;
    connected_ = true;
  }
  open_signal_.notify_all();
  KLOG_INFO("[Agent] Connection opened");
}

void utility_client::on_message(websocketpp::connection_hdl, client::message_ptr msg) {
  ++activity_;
  const std::string& payload = msg->get_payload();
  if (!payload.empty() && payload[0] == '\n') return;
  inbound_.push_back(payload);
  if (!turn_posted_) post_turn();
}

// One request per turn of the network thread: the answer of one is written
// (WebSocket++ writes in a turn of its own) before the next request starts, so
// requests that arrived together are not all answered only after the last.
void utility_client::post_turn() {
  turn_posted_ = true;
  endpoint_.get_io_service().post([this] {
    turn_posted_ = false;
    msgInvoke();
    if (!inbound_.empty()) post_turn();
  });
}

void utility_client::on_close(websocketpp::connection_hdl hdl) {
  if (hdl.lock() != current().lock()) return;  // a superseded connection
  // Clearing both flags lets the service loop leave its closing wait and start the next attempt.
  // This comes before the look-up below, whose failure only skips the printed close details.
  connected_ = false;
  closing_ = false;
  KLOG_INFO("[Agent] Connection closed");
  websocketpp::lib::error_code ec;
  client::connection_ptr con = endpoint_.get_con_from_hdl(hdl, ec);
  if (ec) return;
  const auto code = con->get_remote_close_code();
  std::printf("close code: %d (%s), close reason: %s\n", static_cast<int>(code),
              websocketpp::close::status::get_string(code).c_str(),
              con->get_remote_close_reason().c_str());
  std::fflush(stdout);
}

bool utility_client::on_ping(websocketpp::connection_hdl, std::string) {
  ++activity_;
  return true;
}

void utility_client::on_pong(websocketpp::connection_hdl, std::string) {
  {
    std::lock_guard<std::mutex> lock(pong_mutex_);
    pong_ = true;
  }
  pong_signal_.notify_all();
}

void LivenessCheck::round() {
  if (!client_.is_connected()) {
    std::this_thread::sleep_for(timing_.interval);
    return;
  }
  const std::uint64_t connection = client_.connection_id();
  if (connection != counted_) {
    counted_ = connection;
    missed_ = 0;
  }
  const std::uint64_t activity = client_.activity();
  const bool busy_before = client_.busy();
  client_.ping();
  if (client_.wait_for_pong(timing_.pong_wait) || busy_before || client_.busy() ||
      client_.activity() != activity) {
    missed_ = 0;
    std::this_thread::sleep_for(timing_.interval);
    return;
  }
  ++missed_;
  KLOG_INFO("[Agent] Ping timeout count:%d", missed_);
  if (missed_ >= kMaxMissed) {
    missed_ = 0;
    // A connection opened during the wait has missed nothing yet.
    if (client_.connection_id() == connection) client_.close();
  }
}

void processClientPing(utility_client& client) {
  LivenessCheck check(client);
  for (;;) check.round();
}
