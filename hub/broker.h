// The hub's bookkeeping, free of any I/O: which plugin client serves which plugin,
// which console requests wait for which answer, and who gets each incoming text.
//
// Every console request handed to `forward` gets exactly one reply: the plugin's
// answer, an error envelope's verdict, 502 when its connection goes, 504 on
// `expire`, or 404 at once when no client serves the plugin.
//
// An expired request keeps its place in its connection's order until its late
// answer or error envelope arrives: error envelopes name no request, so they
// are matched by that order and must not fall to the next request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrum::hub {

class Broker {
 public:
  using ConnId = std::uint64_t;
  using Send = std::function<void(std::string text)>;
  using Reply = std::function<void(int status, std::string body)>;
  using PassOn = std::function<void(const std::string& text)>;

  // `session_prefix` keeps session ids of this hub start apart from earlier ones.
  explicit Broker(std::string session_prefix);

  // Unsolicited envelopes (callback results) go here, for the event socket.
  void set_pass_on(PassOn pass_on) { pass_on_ = std::move(pass_on); }

  // A new plugin client; the hub asks it for its plugin list at once.
  // Returns the session id of that question.
  std::string attach(ConnId conn, Send send);
  // The client is gone: its names leave the registry, its waiting requests get 502.
  void detach(ConnId conn);
  void on_message(ConnId conn, std::string_view text);

  // Sends a console request to the client serving `plugin`. Returns the session id
  // to pass to `expire` later, or nothing when `reply` has already been called.
  std::optional<std::string> forward(std::string_view plugin, std::string_view uri,
                                     std::string_view method, std::optional<nlohmann::json> param,
                                     Reply reply,
                                     std::optional<nlohmann::json> client = std::nullopt);
  // A request still waiting gets 504 (a question of the hub's own gets nothing).
  void expire(const std::string& sessionid);

  std::vector<std::string> plugins() const;
  // Requests sent and not yet answered by their client, expired ones included.
  std::size_t waiting() const { return pending_.size(); }

  // A client that never answers keeps at most this many expired requests in
  // its order; older ones are forgotten.
  static constexpr std::size_t kMaxExpired = 256;

 private:
  struct Pending {
    ConnId conn;
    std::uint64_t seq;
    Reply reply;        // empty for the hub's own question, and once replied
    bool own = false;   // the hub's own plugin-list question
    bool expired = false;
  };
  struct Client {
    Send send;
    std::map<std::uint64_t, std::string> in_flight;  // send order -> session id
    std::size_t expired = 0;                         // how many of them expired
    std::set<std::string> names;
  };

  std::string next_sessionid();
  std::string send_request(ConnId conn, Client& client, std::string_view uri,
                           std::string_view method, std::optional<nlohmann::json> param,
                           Reply reply, std::optional<nlohmann::json> caller = std::nullopt);
  // Removes a waiting request and returns it; nothing when it is not waiting.
  std::optional<Pending> take(const std::string& sessionid);
  void forget_oldest_expired(Client& client);
  void serve(ConnId conn, Client& client, const std::string& name);
  void answer_error(Client& client, const nlohmann::json& envelope, const std::string& text);

  std::string prefix_;
  std::uint64_t counter_ = 0;
  std::uint64_t seq_ = 0;
  std::unordered_map<ConnId, Client> clients_;
  std::unordered_map<std::string, Pending> pending_;
  // name -> clients serving it, most recent last
  std::map<std::string, std::vector<ConnId>, std::less<>> registry_;
  PassOn pass_on_;
};

}  // namespace kestrum::hub
