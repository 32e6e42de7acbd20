// One running hub: its settings and token, the broker, the current front-end
// owner, the open event sockets and the listening sockets, all on one io_context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "broker.h"
#include "settings.h"

namespace kestrum::hub {

enum class PortKind { http, websocket };

class EventSession;
struct HandedSocket;
struct MetricsCache;

class Hub {
 public:
  Hub(boost::asio::io_context& ioc, Settings settings, std::string token);

  // Listens on the loopback addresses: on the handed sockets, and binds the
  // rest itself (port 0 picks a free port). Throws on failure.
  void listen(const std::vector<HandedSocket>& handed);
  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t websocket_port() const { return websocket_port_; }
  // The Content-Security-Policy of the UI pages, for the ports listened on.
  const std::string& ui_policy() const { return ui_policy_; }

  const Settings& settings() const { return settings_; }
  const Access& access() const { return *access_; }
  Broker& broker() { return broker_; }
  boost::asio::io_context& context() { return ioc_; }

  // Forwards a console request; `reply` runs exactly once, 504 after the time-out.
  // `param` moves into the envelope: a request body is not copied on its way.
  // `client` names the caller for the change journal (see request_envelope).
  void forward(const std::string& plugin, const std::string& uri, const std::string& method,
               std::optional<nlohmann::json> param, Broker::Reply reply,
               std::optional<nlohmann::json> client = std::nullopt);
  // Drops the hub's own question `sessionid` when it stays unanswered.
  void expire_later(const std::string& sessionid);

  const std::string& owner() const { return owner_; }
  void set_owner(const std::string& owner);
  std::string owner_message() const;

  Broker::ConnId next_id() { return ++next_id_; }
  void add_event_session(Broker::ConnId id, std::weak_ptr<EventSession> session);
  void remove_event_session(Broker::ConnId id);

  static void log(const std::string& line);

  // The last /metrics exposition and the scrapes waiting for the next (metrics_route.cpp).
  MetricsCache& metrics_cache();

 private:
  void broadcast(const std::string& text);
  // Time-outs: every request waiting for a plugin client has a deadline here,
  // and one timer wakes for the earliest, instead of a timer per request.
  void add_deadline(std::uint64_t key, const std::string& sessionid, const std::string& plugin);
  void do_wait_for_deadline();
  void on_deadline();
  std::uint16_t open(const std::vector<HandedSocket>& handed, const std::string& address,
                     std::uint16_t port, PortKind kind);

  boost::asio::io_context& ioc_;
  Settings settings_;
  std::string token_;
  std::optional<Access> access_;
  Broker broker_;
  std::string owner_;
  Broker::ConnId next_id_ = 0;
  std::map<Broker::ConnId, std::weak_ptr<EventSession>> events_;
  std::uint16_t http_port_ = 0;
  std::uint16_t websocket_port_ = 0;
  std::string ui_policy_;

  struct Deadline {
    std::chrono::steady_clock::time_point at;
    std::string sessionid;
    std::string plugin;  // empty for the hub's own questions, which expire silently
  };
  // In the order they were added, which is the order of their times: all
  // requests share one time-out. Answered requests leave at once.
  std::map<std::uint64_t, Deadline> deadlines_;
  std::uint64_t last_deadline_ = 0;
  boost::asio::steady_timer deadline_timer_;
  bool waiting_for_deadline_ = false;
  std::shared_ptr<MetricsCache> metrics_cache_;
};

}  // namespace kestrum::hub
