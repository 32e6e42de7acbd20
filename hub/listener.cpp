#include "listener.h"

#include <boost/asio/ip/v6_only.hpp>

#include "http_session.h"

namespace kestrum::hub {

namespace net = boost::asio;

Listener::Listener(Hub& hub, const net::ip::tcp::endpoint& endpoint, PortKind kind)
    : hub_(hub), acceptor_(hub.context()), kind_(kind) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  if (endpoint.address().is_v6()) acceptor_.set_option(net::ip::v6_only(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void Listener::do_accept() {
  acceptor_.async_accept(hub_.context(), [self = shared_from_this()](
                                             boost::system::error_code ec,
                                             net::ip::tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void Listener::on_accept(boost::system::error_code ec, net::ip::tcp::socket socket) {
  if (ec == net::error::operation_aborted) return;
  if (!ec) std::make_shared<HttpSession>(std::move(socket), hub_, kind_)->run();
  // Out of descriptors and similar passing errors: keep accepting.
  do_accept();
}

}  // namespace kestrum::hub
