#include "hub.h"

#include <iostream>

#include <boost/asio/steady_timer.hpp>

#include "listener.h"
#include "token.h"
#include "ws_session.h"

namespace kestrum::hub {

namespace net = boost::asio;

Hub::Hub(net::io_context& ioc, Settings settings, std::string token)
    : ioc_(ioc),
      settings_(std::move(settings)),
      token_(std::move(token)),
      broker_(random_hex(4)) {
  broker_.set_pass_on([this](const std::string& text) { broadcast(text); });
}

std::uint16_t Hub::open(const std::string& address, std::uint16_t port, PortKind kind,
                        bool required) {
  net::ip::tcp::endpoint endpoint(net::ip::make_address(address), port);
  try {
    auto listener = std::make_shared<Listener>(*this, endpoint, kind);
    listener->run();
    return listener->port();
  } catch (const std::exception& e) {
    if (required) throw;
    log("not listening on " + address + ": " + e.what());
    return port;
  }
}

void Hub::listen() {
  // IPv4 loopback is what the console and the agent use; ::1 is for clients that
  // resolve "localhost" to it first, where the machine has it.
  http_port_ = open("127.0.0.1", settings_.http_port, PortKind::http, true);
  websocket_port_ = open("127.0.0.1", settings_.websocket_port, PortKind::websocket, true);
  open("::1", http_port_, PortKind::http, false);
  open("::1", websocket_port_, PortKind::websocket, false);
  access_.emplace(token_, http_port_, settings_.console_origins);
}

void Hub::forward(const std::string& plugin, const std::string& uri, const std::string& method,
                  const std::optional<nlohmann::json>& param, Broker::Reply reply) {
  auto timer = std::make_shared<net::steady_timer>(ioc_, settings_.request_timeout);
  auto sessionid = broker_.forward(plugin, uri, method, param,
                                   [timer, reply = std::move(reply)](int status, std::string body) {
                                     timer->cancel();
                                     reply(status, std::move(body));
                                   });
  if (!sessionid) return;
  timer->async_wait([this, id = *sessionid, plugin](boost::system::error_code ec) {
    if (ec) return;
    log("no answer from " + plugin + " in time (" + id + ")");
    broker_.expire(id);
  });
}

void Hub::expire_later(const std::string& sessionid) {
  auto timer = std::make_shared<net::steady_timer>(ioc_, settings_.request_timeout);
  timer->async_wait([this, timer, sessionid](boost::system::error_code ec) {
    if (!ec) broker_.expire(sessionid);
  });
}

void Hub::set_owner(const std::string& owner) {
  if (owner == owner_) return;
  owner_ = owner;
  log("front-end owner is now " + owner_);
  broadcast(owner_message());
}

std::string Hub::owner_message() const {
  return nlohmann::json{{"frontend_owner", owner_}}.dump();
}

void Hub::add_event_session(Broker::ConnId id, std::weak_ptr<EventSession> session) {
  events_[id] = std::move(session);
}

void Hub::remove_event_session(Broker::ConnId id) { events_.erase(id); }

void Hub::broadcast(const std::string& text) {
  for (auto& [id, weak] : events_)
    if (auto session = weak.lock()) session->send(text);
}

void Hub::log(const std::string& line) { std::clog << "kestrum-hub: " << line << std::endl; }

}  // namespace kestrum::hub
