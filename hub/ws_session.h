// The hub's two kinds of WebSocket connection: plugin clients (answers and
// announcements for the broker) and the console's event socket (owner changes and
// callback results). Both share the accept, read and queued-write loop.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "router.h"

namespace kestrum::hub {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(boost::beast::tcp_stream&& stream, Hub& hub, std::size_t max_message);
  virtual ~WsSession() = default;
  void run(Request request);
  // Queues one text message; messages go out in order, one write at a time.
  void send(std::string text);

 protected:
  virtual void on_open() = 0;
  virtual void on_text(std::string_view text) = 0;
  virtual void on_closed() = 0;

  Hub& hub_;
  const Broker::ConnId id_;

 private:
  void on_accept(boost::beast::error_code ec);
  void do_read();
  void on_read(boost::beast::error_code ec);
  void do_write();
  void on_write(boost::beast::error_code ec);

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool open_ = false;
};

class PluginSession : public WsSession {
 public:
  PluginSession(boost::beast::tcp_stream&& stream, Hub& hub);

 private:
  void on_open() override;
  void on_text(std::string_view text) override;
  void on_closed() override;
};

class EventSession : public WsSession {
 public:
  EventSession(boost::beast::tcp_stream&& stream, Hub& hub);

 private:
  void on_open() override;
  void on_text(std::string_view text) override;
  void on_closed() override;
};

}  // namespace kestrum::hub
