/*
 * Carries text messages between WebSocket clients and the hub. run() accepts the handshake, then a
 * read loop hands each message to on_text, while send() feeds a queue that do_write and on_write
 * empty one message at a time. Each handler holds a shared_ptr to the session, so it must already
 * be owned by one when run() is called. A failed read is the one place that calls on_closed, so
 * other paths just close the socket. No lock guards the queue and flags, so calls on one session
 * must not overlap.
 */
#include "ws_session.h"

#include <algorithm>

namespace kestrum::hub {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
// A plugin client's message, and so a callback result passed on to the console.
constexpr std::size_t kMaxPluginMessage = 1024 * 1024;
// Send queues hold at least this much before their client counts as stalled:
// plugins get some of the largest console requests, the console some of the
// largest callback results.
constexpr std::size_t kMinQueue = 1024 * 1024;
}  // namespace

WsSession::WsSession(beast::tcp_stream&& stream, Hub& hub, std::size_t max_message,
                     std::size_t max_queued)
    : hub_(hub), id_(hub.next_id()), ws_(std::move(stream)), max_queued_(max_queued) {
  // The WebSocket layer keeps its own time-outs and answers pings itself.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(max_message);
  ws_.text(true);
}

void WsSession::run(Request request) {
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    self->on_accept(ec);
  });
}

void WsSession::on_accept(beast::error_code ec) {
  if (ec) return;
  // Set before on_open, because send() drops text while this is false. After a failed handshake
  // neither on_open nor on_closed runs.
  open_ = true;
  on_open();
  do_read();
}

void WsSession::do_read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_read(ec);
  });
}

void WsSession::on_read(beast::error_code ec) {
  if (ec) {
    open_ = false;
    // A write in flight still reads the front message; on_write lets the queue go.
    if (!writing_) {
      queue_.clear();
      queued_bytes_ = 0;
    }
    return on_closed();
  }
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  on_text(text);
  do_read();
}

void WsSession::send(std::string text) {
  if (!open_) return;
  // Checked only while a write is under way, so an idle connection takes a message of any size.
  // With a 4 MiB limit, 3 MiB waiting plus a new 2 MiB message closes the client.
  if (writing_ && queued_bytes_ + text.size() > max_queued_) {
    Hub::log("closing WebSocket client " + std::to_string(id_) + ": it does not read (" +
             std::to_string(queued_bytes_) + " bytes waiting)");
    open_ = false;
    return close_socket();
  }
  queued_bytes_ += text.size();
  // Appending to a deque leaves its other elements in place, so the buffer of the write in flight
  // stays valid.
  queue_.push_back(std::move(text));
  if (!writing_) do_write();
}

void WsSession::do_write() {
  writing_ = true;
  // The message being written no longer counts as waiting: with three 100-byte messages sent in a
  // row, the first is in flight and the count is 200.
  queued_bytes_ -= queue_.front().size();
  ws_.async_write(boost::asio::buffer(queue_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->on_write(ec);
                  });
}

void WsSession::on_write(beast::error_code ec) {
  writing_ = false;
  queue_.pop_front();
  if (ec) close_socket();
  // open_ may have turned false during the write, through a read error or an overfull queue; the
  // rest of the queue was left for this point.
  if (ec || !open_) {
    queue_.clear();
    queued_bytes_ = 0;
    return;
  }
  if (!queue_.empty()) do_write();
}

void WsSession::close_socket() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

PluginSession::PluginSession(beast::tcp_stream&& stream, Hub& hub)
    : WsSession(std::move(stream), hub, kMaxPluginMessage,
                std::max(kMinQueue, 16 * hub.settings().max_body_bytes)) {}

void PluginSession::on_open() {
  Hub::log("plugin client " + std::to_string(id_) + " connected");
  // The callback given to the broker holds only a weak pointer, so it does not keep a closed
  // session alive; text for one that is gone is dropped.
  std::weak_ptr<WsSession> weak = weak_from_this();
  auto probe = hub_.broker().attach(id_, [weak](std::string text) {
    if (auto self = weak.lock()) self->send(std::move(text));
  });
  hub_.expire_later(probe);
}

void PluginSession::on_text(std::string_view text) { hub_.broker().on_message(id_, text); }

void PluginSession::on_closed() {
  Hub::log("plugin client " + std::to_string(id_) + " disconnected");
  hub_.broker().detach(id_);
}

EventSession::EventSession(beast::tcp_stream&& stream, Hub& hub)
    : WsSession(std::move(stream), hub, 64 * 1024, std::max(kMinQueue, 4 * kMaxPluginMessage)) {}

void EventSession::on_open() {
  hub_.add_event_session(id_, std::static_pointer_cast<EventSession>(shared_from_this()));
}

void EventSession::on_text(std::string_view text) {
  if (text == "portal send info") send(hub_.owner_message());
}

void EventSession::on_closed() { hub_.remove_event_session(id_); }

}  // namespace kestrum::hub
