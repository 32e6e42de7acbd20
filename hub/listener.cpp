#include "listener.h"

#include <chrono>

#include <boost/asio/ip/v6_only.hpp>

#include "http_session.h"

namespace kestrum::hub {

namespace net = boost::asio;

namespace {
// How long accepting rests after running out of descriptors or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

bool out_of_resources(boost::system::error_code ec) {
  return ec == net::error::no_descriptors ||
         ec == boost::system::errc::too_many_files_open_in_system ||
         ec == net::error::no_buffer_space || ec == net::error::no_memory;
}
}  // namespace

Listener::Listener(Hub& hub, const net::ip::tcp::endpoint& endpoint, PortKind kind)
    : hub_(hub), acceptor_(hub.context()), kind_(kind), pause_(hub.context()) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  if (endpoint.address().is_v6()) acceptor_.set_option(net::ip::v6_only(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

Listener::Listener(Hub& hub, int listening_fd, const net::ip::tcp::endpoint& endpoint,
                   PortKind kind)
    : hub_(hub),
      acceptor_(hub.context(), endpoint.protocol(), listening_fd),
      kind_(kind),
      pause_(hub.context()) {}

void Listener::do_accept() {
  acceptor_.async_accept(hub_.context(), [self = shared_from_this()](
                                             boost::system::error_code ec,
                                             net::ip::tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void Listener::on_accept(boost::system::error_code ec, net::ip::tcp::socket socket) {
  if (ec == net::error::operation_aborted) return;
  if (out_of_resources(ec)) return pause_accepting(ec);
  if (paused_) {
    paused_ = false;
    Hub::log("accepting connections again");
  }
  if (!ec) {
    // Requests and answers are small and a plugin's socket carries many at
    // once: without this, Nagle holds each one back until the last is acknowledged.
    boost::system::error_code ignored;
    socket.set_option(net::ip::tcp::no_delay(true), ignored);
    std::make_shared<HttpSession>(std::move(socket), hub_, kind_)->run();
  }
  // A connection reset before it was taken, and similar passing errors: go on.
  do_accept();
}

void Listener::pause_accepting(boost::system::error_code ec) {
  if (!paused_) {
    paused_ = true;
    Hub::log("cannot accept connections (" + ec.message() + "); trying again every " +
             std::to_string(kAcceptPause.count()) + " ms");
  }
  pause_.expires_after(kAcceptPause);
  pause_.async_wait([self = shared_from_this()](boost::system::error_code wait_ec) {
    if (!wait_ec) self->do_accept();
  });
}

}  // namespace kestrum::hub
