#include "ws_session.h"

namespace kestrum::hub {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

WsSession::WsSession(beast::tcp_stream&& stream, Hub& hub, std::size_t max_message)
    : hub_(hub), id_(hub.next_id()), ws_(std::move(stream)) {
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
    queue_.clear();
    return on_closed();
  }
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  on_text(text);
  do_read();
}

void WsSession::send(std::string text) {
  if (!open_) return;
  queue_.push_back(std::move(text));
  if (queue_.size() == 1) do_write();
}

void WsSession::do_write() {
  ws_.async_write(boost::asio::buffer(queue_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->on_write(ec);
                  });
}

void WsSession::on_write(beast::error_code ec) {
  if (ec) {
    // Ending the socket ends the read too, which reports the close once.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    queue_.clear();
    return;
  }
  if (queue_.empty()) return;
  queue_.pop_front();
  if (!queue_.empty()) do_write();
}

PluginSession::PluginSession(beast::tcp_stream&& stream, Hub& hub)
    : WsSession(std::move(stream), hub, 1024 * 1024) {}

void PluginSession::on_open() {
  Hub::log("plugin client " + std::to_string(id_) + " connected");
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
    : WsSession(std::move(stream), hub, 64 * 1024) {}

void EventSession::on_open() {
  hub_.add_event_session(id_, std::static_pointer_cast<EventSession>(shared_from_this()));
}

void EventSession::on_text(std::string_view text) {
  if (text == "portal send info") send(hub_.owner_message());
}

void EventSession::on_closed() { hub_.remove_event_session(id_); }

}  // namespace kestrum::hub
