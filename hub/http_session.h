// One TCP connection on either port: reads HTTP requests one at a time, answers
// each through the router, or hands the connection to a WebSocket session.
#pragma once

#include <memory>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "router.h"

namespace kestrum::hub {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, Hub& hub, PortKind kind);
  void run();

 private:
  void do_read();
  void on_read(boost::beast::error_code ec);
  void upgrade(Request request, const Arrival& arrival);
  void do_write(AnyResponse response, bool close_after);
  void on_write(boost::beast::error_code ec, bool close);
  void do_close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<AnyResponse> response_;
  Hub& hub_;
  const Arrival arrival_;
};

}  // namespace kestrum::hub
