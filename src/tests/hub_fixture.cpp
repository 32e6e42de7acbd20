/*
 * Runs a WebSocket++ server on its own thread and turns its events into counters and a message
 * queue. The handlers update that state under mutex_ and signal changed_, on which the waiting
 * calls of the test thread sleep. Sending and closing act on the connection opened last, and their
 * errors are dropped.
 */
#include "hub_fixture.h"

HubFixture::HubFixture() {
  endpoint_.clear_access_channels(websocketpp::log::alevel::all);
  endpoint_.clear_error_channels(websocketpp::log::elevel::all);
  endpoint_.init_asio();
  endpoint_.set_reuse_addr(true);
  endpoint_.set_validate_handler([this](websocketpp::connection_hdl) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returning false makes WebSocket++ reject the handshake, so the open handler does not run and
    // opened_ stays as it was.
    return accepting_;
  });
  endpoint_.set_open_handler([this](websocketpp::connection_hdl hdl) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = hdl;
    ++opened_;
    changed_.notify_all();
  });
  endpoint_.set_close_handler([this](websocketpp::connection_hdl) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_;
    changed_.notify_all();
  });
  endpoint_.set_message_handler([this](websocketpp::connection_hdl, server::message_ptr msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The message is stamped with the number of connections opened so far: 2 once the second is
    // open.
    messages_.push_back({msg->get_payload(), opened_, clock::now()});
    changed_.notify_all();
  });
  endpoint_.set_ping_handler([this](websocketpp::connection_hdl, std::string) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pings_;
    // Returning false keeps WebSocket++ from sending the pong; the ping is counted either way.
    return answer_pings_;
  });
  // Port 0 lets the system pick a free port, which is read back below for port().
  endpoint_.listen(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  boost::system::error_code ec;
  port_ = endpoint_.get_local_endpoint(ec).port();
  endpoint_.start_accept();
  thread_ = std::thread([this] { endpoint_.run(); });
}

HubFixture::~HubFixture() {
  endpoint_.stop_listening();
  close_connection();
  // Ends run() on the server thread; without it the join below could wait for ever.
  endpoint_.stop();
  thread_.join();
}

template <class Pred>
bool HubFixture::wait(std::chrono::milliseconds timeout, Pred pred) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested under the lock before sleeping, so an event that came earlier ends the
  // wait at once.
  return changed_.wait_for(lock, timeout, pred);
}

std::optional<HubFixture::Message> HubFixture::next(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return !messages_.empty(); }))
    return std::nullopt;
  Message message = messages_.front();
  messages_.pop_front();
  return message;
}

bool HubFixture::wait_opened(int count, std::chrono::milliseconds timeout) {
  return wait(timeout, [&] { return opened_ >= count; });
}

bool HubFixture::wait_closed(int count, std::chrono::milliseconds timeout) {
  return wait(timeout, [&] { return closed_ >= count; });
}

void HubFixture::send(const std::string& text) {
  websocketpp::connection_hdl hdl;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock because the open handler replaces it on the server thread.
    hdl = current_;
  }
  websocketpp::lib::error_code ec;
  endpoint_.send(hdl, text, websocketpp::frame::opcode::text, ec);
}

void HubFixture::close_connection() {
  websocketpp::connection_hdl hdl;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hdl = current_;
  }
  websocketpp::lib::error_code ec;
  endpoint_.close(hdl, websocketpp::close::status::going_away, "test", ec);
}

void HubFixture::set_accepting(bool accepting) {
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = accepting;
}

void HubFixture::set_answer_pings(bool answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_pings_ = answer;
}

int HubFixture::pings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pings_;
}
