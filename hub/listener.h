// Accepts TCP connections on one loopback endpoint and starts an HTTP session
// for each.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "hub.h"

namespace kestrum::hub {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds at once; throws boost::system::system_error when it cannot.
  Listener(Hub& hub, const boost::asio::ip::tcp::endpoint& endpoint, PortKind kind);
  void run() { do_accept(); }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

  Hub& hub_;
  boost::asio::ip::tcp::acceptor acceptor_;
  PortKind kind_;
};

}  // namespace kestrum::hub
