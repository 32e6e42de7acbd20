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
  // `max_message`: the largest message taken in; `max_queued`: how many bytes
  // may wait behind the message being written before the client counts as
  // one that stopped reading and is closed.
  WsSession(boost::beast::tcp_stream&& stream, Hub& hub, std::size_t max_message,
            std::size_t max_queued);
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
  // Ends the connection; the read then reports the close once.
  void close_socket();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  // The front message is the one being written while `writing_`; the write
  // reads it until on_write, so only on_write may let it go.
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;  // behind the message being written
  const std::size_t max_queued_;
  bool writing_ = false;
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
