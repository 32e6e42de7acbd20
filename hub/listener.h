// Accepts TCP connections on one loopback endpoint and starts an HTTP session
// for each.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "hub.h"

namespace kestrum::hub {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds at once; throws boost::system::system_error when it cannot.
  Listener(Hub& hub, const boost::asio::ip::tcp::endpoint& endpoint, PortKind kind);
  // Takes over a socket that already listens (handed over at start).
  Listener(Hub& hub, int listening_fd, const boost::asio::ip::tcp::endpoint& endpoint,
           PortKind kind);
  void run() { do_accept(); }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void pause_accepting(boost::system::error_code ec);

  Hub& hub_;
  boost::asio::ip::tcp::acceptor acceptor_;
  PortKind kind_;
  // Out of descriptors, accepting again at once would only fail again: the
  // waiting connection keeps the socket readable, so the loop would spin.
  boost::asio::steady_timer pause_;
  bool paused_ = false;
};

}  // namespace kestrum::hub
