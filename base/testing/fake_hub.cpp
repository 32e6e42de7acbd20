/*
 * Runs a WebSocket++ server on its own thread and a free loopback port, and lets a test watch and
 * steer it from another thread. The handlers record connections, closes, messages and pings under
 * mutex_. All but the ping handler and the validate handler then wake changed_, on which next(),
 * wait_opened() and wait_closed() block. The switches go the other way: a test sets them, and the
 * handlers read them at the next handshake or ping.
 */
#include "fake_hub.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace kestrum::testing {

struct FakeHub::Impl {
  using server = websocketpp::server<websocketpp::config::asio>;

  // The predicate runs with mutex_ held, so it may read the guarded fields but must not call a
  // method that takes the lock. A condition already met returns true without waiting.
  template <class Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
  }
  // The handle is a weak pointer, empty before the first connection; send() and close_connection()
  // then get an error code, which they ignore.
  websocketpp::connection_hdl current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }

  server endpoint_;
  std::thread thread_;
  // Written before the thread starts and not changed afterwards, so port() reads it without the
  // lock.
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> messages_;
  websocketpp::connection_hdl current_;
  CloseReason last_close_;
  int opened_ = 0;
  int closed_ = 0;
  int pings_ = 0;
  bool accepting_ = true;
  bool answer_pings_ = true;
};

FakeHub::FakeHub() : impl_(std::make_unique<Impl>()) {
  using server = Impl::server;
  Impl& f = *impl_;
  f.endpoint_.clear_access_channels(websocketpp::log::alevel::all);
  f.endpoint_.clear_error_channels(websocketpp::log::elevel::all);
  f.endpoint_.init_asio();
  f.endpoint_.set_reuse_addr(true);
  // Returning false refuses the handshake, so the open handler does not run and opened_ stays as
  // it was.
  f.endpoint_.set_validate_handler([&f](websocketpp::connection_hdl) {
    std::lock_guard<std::mutex> lock(f.mutex_);
    return f.accepting_;
  });
  f.endpoint_.set_open_handler([&f](websocketpp::connection_hdl hdl) {
    std::lock_guard<std::mutex> lock(f.mutex_);
    // A newer connection takes the place of an older one that may still be open.
    f.current_ = hdl;
    ++f.opened_;
    f.changed_.notify_all();
  });
  f.endpoint_.set_close_handler([&f](websocketpp::connection_hdl hdl) {
    auto con = f.endpoint_.get_con_from_hdl(hdl);
    std::lock_guard<std::mutex> lock(f.mutex_);
    f.last_close_ = {con->get_remote_close_code(), con->get_remote_close_reason()};
    ++f.closed_;
    f.changed_.notify_all();
  });
  f.endpoint_.set_message_handler([&f](websocketpp::connection_hdl, server::message_ptr msg) {
    std::lock_guard<std::mutex> lock(f.mutex_);
    f.messages_.push_back({msg->get_payload(), f.opened_, clock::now()});
    f.changed_.notify_all();
  });
  f.endpoint_.set_ping_handler([&f](websocketpp::connection_hdl, std::string) {
    std::lock_guard<std::mutex> lock(f.mutex_);
    ++f.pings_;
    // On false WebSocket++ sends no pong, though the ping has been counted.
    return f.answer_pings_;
  });
  // Port 0 lets the system pick a free port, which is read back below.
  f.endpoint_.listen(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  boost::system::error_code ec;
  f.port_ = f.endpoint_.get_local_endpoint(ec).port();
  f.endpoint_.start_accept();
  f.thread_ = std::thread([&f] { f.endpoint_.run(); });
}

FakeHub::~FakeHub() {
  // The order matters: refuse new connections, start closing the latest one, then make run()
  // return so that join() can finish. The join must come before impl_ is destroyed, because the
  // handlers refer to it.
  impl_->endpoint_.stop_listening();
  close_connection();
  impl_->endpoint_.stop();
  impl_->thread_.join();
}

unsigned short FakeHub::port() const { return impl_->port_; }

std::optional<FakeHub::Message> FakeHub::next(std::chrono::milliseconds timeout) {
  Impl& f = *impl_;
  std::unique_lock<std::mutex> lock(f.mutex_);
  if (!f.changed_.wait_for(lock, timeout, [&f] { return !f.messages_.empty(); }))
    return std::nullopt;
  Message message = f.messages_.front();
  f.messages_.pop_front();
  return message;
}

bool FakeHub::wait_opened(int count, std::chrono::milliseconds timeout) {
  // Compared with >=, since more connections may open before the waiting thread wakes.
  return impl_->wait(timeout, [&] { return impl_->opened_ >= count; });
}

bool FakeHub::wait_closed(int count, std::chrono::milliseconds timeout) {
  return impl_->wait(timeout, [&] { return impl_->closed_ >= count; });
}

FakeHub::CloseReason FakeHub::last_close() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->last_close_;
}

void FakeHub::send(const std::string& text) {
  websocketpp::lib::error_code ec;
  impl_->endpoint_.send(impl_->current(), text, websocketpp::frame::opcode::text, ec);
}

void FakeHub::close_connection() {
  websocketpp::lib::error_code ec;
  impl_->endpoint_.close(impl_->current(), websocketpp::close::status::going_away, "test", ec);
}

void FakeHub::set_accepting(bool accepting) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->accepting_ = accepting;
}

void FakeHub::set_answer_pings(bool answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->answer_pings_ = answer;
}

int FakeHub::pings() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->pings_;
}

}  // namespace kestrum::testing
