#include "broker.h"

#include <algorithm>

#include "envelope.h"

namespace kestrum::hub {

namespace {
// The agent's two error texts have a natural HTTP meaning; anything else is the
// plugin client failing.
int error_status(const std::string& text) {
  if (text == "command is illegal") return 400;
  if (text == "unknown request/not support") return 404;
  if (text == "library failed") return 500;
  return 502;
}
}  // namespace

Broker::Broker(std::string session_prefix) : prefix_(std::move(session_prefix)) {}

// Counts up before use: prefix "fz" gives "fz-1", then "fz-2".
std::string Broker::next_sessionid() { return prefix_ + "-" + std::to_string(++counter_); }

std::string Broker::attach(ConnId conn, Send send) {
  auto& client = clients_[conn];
  client.send = std::move(send);
  // The null reply marks this as the hub's own question, so on_message feeds the answer to serve.
  return send_request(conn, client, kListUri, "GET", std::nullopt, nullptr);
}

void Broker::detach(ConnId conn) {
  auto it = clients_.find(conn);
  if (it == clients_.end()) return;
  // Taken out first, so the loop over in_flight walks a local copy that take cannot change, and a
  // reply that calls back into the broker no longer finds this connection.
  Client client = std::move(it->second);
  clients_.erase(it);
  for (const auto& name : client.names) {
    auto entry = registry_.find(name);
    if (entry == registry_.end()) continue;
    // The others keep their order: if {1, 2} loses 2, the name falls back to 1. An emptied list
    // must go, because forward calls back() without a check.
    std::erase(entry->second, conn);
    if (entry->second.empty()) registry_.erase(entry);
  }
  for (const auto& [seq, sessionid] : client.in_flight) {
    auto pending = take(sessionid);
    if (pending && pending->reply) pending->reply(502, error_body("plugin connection lost"));
  }
}

void Broker::on_message(ConnId conn, std::string_view text) {
  auto it = clients_.find(conn);
  if (it == clients_.end()) return;
  Client& client = it->second;
  PluginMessage msg = classify(text);
  switch (msg.kind) {
    case PluginMessage::Kind::invalid:
      return;
    case PluginMessage::Kind::announcement:
      serve(conn, client, msg.plugin);
      return;
    case PluginMessage::Kind::error:
      answer_error(client, msg.body, msg.error_text);
      return;
    case PluginMessage::Kind::answer:
      break;
  }
  auto waiting = pending_.find(msg.sessionid);
  // The connection is compared too, so one client cannot settle a request that was sent to
  // another.
  if (waiting == pending_.end() || waiting->second.conn != conn) {
    // A callback result after its request was answered, or anything else unasked.
    if (pass_on_) pass_on_(std::string(text));
    return;
  }
  Pending pending = *take(msg.sessionid);
  // Tested before expired, so a plugin list that comes late still registers its names.
  if (pending.own) {
    for (const auto& name : listed_plugins(msg.body)) serve(conn, client, name);
    return;
  }
  if (pending.expired) {
    // Its console request already got 504; the late answer goes where unasked texts go.
    if (pass_on_) pass_on_(std::string(text));
    return;
  }
  pending.reply(200, std::string(text));
}

void Broker::answer_error(Client& client, const nlohmann::json& envelope,
                          const std::string& text) {
  // The agent answers in arrival order, so its error belongs to the oldest request.
  if (client.in_flight.empty()) return;
  // Send numbers only rise, so begin() is the oldest. The id is copied because take erases the map
  // entry holding it.
  std::string oldest = client.in_flight.begin()->second;
  Pending pending = *take(oldest);
  // The error is used up even when nobody is told: with 5 expired and 6 waiting, it removes 5 and
  // leaves 6 alone.
  if (pending.own || pending.expired) return;
  nlohmann::json body = envelope;
  body["message"] = text;
  pending.reply(error_status(text),
                body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::string> Broker::forward(std::string_view plugin, std::string_view uri,
                                           std::string_view method,
                                           std::optional<nlohmann::json> param, Reply reply,
                                           std::optional<nlohmann::json> caller) {
  auto entry = registry_.find(plugin);
  if (entry == registry_.end()) {
    reply(404, error_body("plugin not found"));
    return std::nullopt;
  }
  ConnId conn = entry->second.back();
  return send_request(conn, clients_.at(conn), uri, method, std::move(param), std::move(reply),
                      std::move(caller));
}

std::string Broker::send_request(ConnId conn, Client& client, std::string_view uri,
                                 std::string_view method, std::optional<nlohmann::json> param,
                                 Reply reply, std::optional<nlohmann::json> caller) {
  std::string sessionid = next_sessionid();
  std::uint64_t seq = ++seq_;
  const bool own = !reply;
  pending_.emplace(sessionid, Pending{conn, seq, std::move(reply), own});
  client.in_flight.emplace(seq, sessionid);
  client.send(request_envelope(uri, method, sessionid, std::move(param), std::move(caller)));
  return sessionid;
}

void Broker::expire(const std::string& sessionid) {
  auto it = pending_.find(sessionid);
  if (it == pending_.end() || it->second.expired) return;
  Pending& pending = it->second;
  pending.expired = true;
  // Dropping the reply now frees what it holds (the waiting HTTP connection).
  Reply reply = std::move(pending.reply);
  // A moved-from std::function has no specified state, so it is emptied explicitly.
  pending.reply = nullptr;
  Client& client = clients_.at(pending.conn);
  // The 257th expired request pushes out the oldest, and take brings the count back to 256.
  if (++client.expired > kMaxExpired) forget_oldest_expired(client);
  if (reply) reply(504, error_body("plugin did not answer in time"));
}

void Broker::forget_oldest_expired(Client& client) {
  for (const auto& [seq, sessionid] : client.in_flight) {
    if (pending_.at(sessionid).expired) {
      // Passes a copy, since take erases the element sessionid refers to; the loop must end here
      // for the same reason.
      take(std::string(sessionid));
      return;
    }
  }
}

std::optional<Broker::Pending> Broker::take(const std::string& sessionid) {
  auto it = pending_.find(sessionid);
  if (it == pending_.end()) return std::nullopt;
  Pending pending = std::move(it->second);
  pending_.erase(it);
  if (auto client = clients_.find(pending.conn); client != clients_.end()) {
    client->second.in_flight.erase(pending.seq);
    if (pending.expired) --client->second.expired;
  }
  return pending;
}

void Broker::serve(ConnId conn, Client& client, const std::string& name) {
  // A name repeated by the same client changes nothing, so its connection is listed once and does
  // not move up.
  if (!client.names.insert(name).second) return;
  registry_[name].push_back(conn);
}

std::vector<std::string> Broker::plugins() const {
  std::vector<std::string> names;
  for (const auto& [name, conns] : registry_) names.push_back(name);
  return names;
}

}  // namespace kestrum::hub
