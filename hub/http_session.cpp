#include "http_session.h"

#include <chrono>

#include <boost/asio/dispatch.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "envelope.h"
#include "ws_session.h"

namespace kestrum::hub {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {
// A client gets this long to send a whole request, and to take our answer.
constexpr auto kIoTimeout = std::chrono::seconds(30);

// Where a connection came in and from: fixed for its life, so read once.
Arrival arrival_of(const boost::asio::ip::tcp::socket& socket, PortKind kind) {
  // The overloads with an error code do not throw when the peer is already gone; the endpoint is
  // then just empty.
  beast::error_code ignored;
  return Arrival{kind, socket.local_endpoint(ignored), socket.remote_endpoint(ignored)};
}
}  // namespace

// The addresses are read through stream_, because socket has been moved from by then.
HttpSession::HttpSession(boost::asio::ip::tcp::socket&& socket, Hub& hub, PortKind kind)
    : stream_(std::move(socket)), hub_(hub), arrival_(arrival_of(stream_.socket(), kind)) {}

void HttpSession::run() {
  // shared_from_this needs an owning shared_ptr, so this cannot be done in the constructor.
  boost::asio::dispatch(stream_.get_executor(),
                        [self = shared_from_this()] { self->do_read(); });
}

void HttpSession::do_read() {
  // A Beast parser handles one message, so each request gets a new one. buffer_ is kept, as it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->body_limit(hub_.settings().max_body_bytes);
  stream_.expires_after(kIoTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->on_read(ec);
                   });
}

void HttpSession::on_read(beast::error_code ec) {
  stream_.expires_never();
  if (ec == http::error::end_of_stream) return do_close();
  if (ec) {
    // Refuse what the parser refused; a broken or timed-out link just ends.
    if (ec.category() != http::make_error_code(http::error::body_limit).category())
      return do_close();
    Request head;
    auto status = ec == http::error::body_limit     ? http::status::payload_too_large
                  : ec == http::error::header_limit ? http::status::request_header_fields_too_large
                                                    : http::status::bad_request;
    std::string text = ec == http::error::body_limit ? "request body too large"
                                                     : "malformed HTTP request: " + ec.message();
    return do_write(json_response(head, status, error_body(text)), true);
  }

  Request request = parser_->release();
  if (beast::websocket::is_upgrade(request)) return upgrade(std::move(request), arrival_);

  route(hub_, request, arrival_, [self = shared_from_this()](AnyResponse response) {
    bool close = std::visit([](const auto& r) { return r.need_eof(); }, response);
    self->do_write(std::move(response), close);
  });
}

void HttpSession::upgrade(Request request, const Arrival& arrival) {
  auto decision = route_upgrade(hub_, request, arrival);
  if (auto* refusal = std::get_if<Response>(&decision))
    return do_write(std::move(*refusal), true);
  std::shared_ptr<WsSession> session;
  if (std::get<Upgrade>(decision) == Upgrade::plugin)
    session = std::make_shared<PluginSession>(std::move(stream_), hub_);
  else
    session = std::make_shared<EventSession>(std::move(stream_), hub_);
  // The handshake request has already been read from the stream, so it is passed along. stream_ is
  // moved from, and this session starts nothing more on it.
  session->run(std::move(request));
}

void HttpSession::do_write(AnyResponse response, bool close_after) {
  response_ = std::make_shared<AnyResponse>(std::move(response));
  stream_.expires_after(kIoTimeout);
  std::visit(
      [&](auto& message) {
        if (close_after) message.keep_alive(false);
        http::async_write(stream_, message,
                          [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
                            self->on_write(ec, close_after);
                          });
      },
      *response_);
}

void HttpSession::on_write(beast::error_code ec, bool close) {
  response_.reset();
  // After a failed write no new operation starts, so the session ends once its last reference
  // goes.
  if (ec) return;
  if (close) return do_close();
  do_read();
}

void HttpSession::do_close() {
  beast::error_code ignored;
  // Closes the sending side only; the socket itself closes when the session is destroyed.
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace kestrum::hub
