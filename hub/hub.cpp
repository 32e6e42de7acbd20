#include "hub.h"

#include <iostream>
#include <stdexcept>

#include <boost/asio/steady_timer.hpp>
#include <kestrum/ui_policy.h>

#include "handed_sockets.h"
#include "listener.h"
#include "token.h"
#include "ws_session.h"

namespace kestrum::hub {

namespace net = boost::asio;

Hub::Hub(net::io_context& ioc, Settings settings, std::string token)
    : ioc_(ioc),
      settings_(std::move(settings)),
      token_(std::move(token)),
      broker_(random_hex(4)),
      deadline_timer_(ioc) {
  broker_.set_pass_on([this](const std::string& text) { broadcast(text); });
}

std::uint16_t Hub::open(const std::vector<HandedSocket>& handed, const std::string& address,
                        std::uint16_t port, PortKind kind) {
  const auto wanted = net::ip::make_address(address);
  for (const auto& socket : handed) {
    if (socket.kind != kind || socket.endpoint.address() != wanted) continue;
    auto listener = std::make_shared<Listener>(*this, socket.fd, socket.endpoint, kind);
    listener->run();
    return listener->port();
  }
  try {
    auto listener = std::make_shared<Listener>(*this, net::ip::tcp::endpoint(wanted, port), kind);
    listener->run();
    return listener->port();
  } catch (const boost::system::system_error& e) {
    // A machine without IPv6 loopback has no ::1 for anyone to take. Where it
    // exists, a port held there by another program would take the clients that
    // reach "localhost" over IPv6, token and all: never run without it.
    const auto ec = e.code();
    if (wanted.is_v6() && (ec == net::error::address_family_not_supported ||
                           ec == boost::system::errc::address_not_available)) {
      log("no IPv6 loopback here; not listening on [::1]:" + std::to_string(port));
      return port;
    }
    const std::string where = wanted.is_v6() ? "[" + address + "]" : address;
    throw std::runtime_error("cannot listen on " + where + ":" + std::to_string(port) + ": " +
                             ec.message());
  }
}

void Hub::listen(const std::vector<HandedSocket>& handed) {
  if (!handed.empty())
    log("listening on " + std::to_string(handed.size()) + " handed socket(s)");
  // IPv4 loopback is what the console and the agent use; ::1 is for clients that
  // resolve "localhost" to it first, where the machine has it.
  http_port_ = open(handed, "127.0.0.1", settings_.http_port, PortKind::http);
  websocket_port_ = open(handed, "127.0.0.1", settings_.websocket_port, PortKind::websocket);
  open(handed, "::1", http_port_, PortKind::http);
  open(handed, "::1", websocket_port_, PortKind::websocket);
  access_.emplace(token_, http_port_, settings_.console_origins);
  ui_policy_ = kestrum::ui_content_security_policy(http_port_, websocket_port_);
}

void Hub::forward(const std::string& plugin, const std::string& uri, const std::string& method,
                  std::optional<nlohmann::json> param, Broker::Reply reply,
                  std::optional<nlohmann::json> client) {
  const std::uint64_t key = ++last_deadline_;
  auto sessionid =
      broker_.forward(plugin, uri, method, std::move(param),
                      [this, key, reply = std::move(reply)](int status, std::string body) {
                        deadlines_.erase(key);
                        reply(status, std::move(body));
                      },
                      std::move(client));
  // Without a session id the reply has run already.
  if (sessionid) add_deadline(key, *sessionid, plugin);
}

void Hub::expire_later(const std::string& sessionid) {
  // Its answer does not remove it; expiring an answered question does nothing.
  add_deadline(++last_deadline_, sessionid, "");
}

void Hub::add_deadline(std::uint64_t key, const std::string& sessionid, const std::string& plugin) {
  deadlines_.emplace_hint(
      deadlines_.end(), key,
      Deadline{std::chrono::steady_clock::now() + settings_.request_timeout, sessionid, plugin});
  if (!waiting_for_deadline_) do_wait_for_deadline();
}

void Hub::do_wait_for_deadline() {
  // The timer may wake for a request answered since: it then waits on for the
  // next deadline, so it is set about once per time-out rather than per request.
  waiting_for_deadline_ = true;
  deadline_timer_.expires_at(deadlines_.begin()->second.at);
  deadline_timer_.async_wait([this](boost::system::error_code ec) {
    waiting_for_deadline_ = false;
    if (!ec) on_deadline();
  });
}

void Hub::on_deadline() {
  const auto now = std::chrono::steady_clock::now();
  while (!deadlines_.empty() && deadlines_.begin()->second.at <= now) {
    Deadline due = std::move(deadlines_.begin()->second);
    deadlines_.erase(deadlines_.begin());
    if (!due.plugin.empty())
      log("no answer from " + due.plugin + " in time (" + due.sessionid + ")");
    broker_.expire(due.sessionid);
  }
  if (!deadlines_.empty()) do_wait_for_deadline();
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
