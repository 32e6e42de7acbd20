#include "router.h"

#include <unistd.h>

#include <cctype>

#include "envelope.h"
#include "hub_settings_route.h"
#include "kestrum/socket_owner.h"
#include "metrics_route.h"
#include "static_files.h"

namespace kestrum::hub {

namespace http = boost::beast::http;

namespace {
constexpr std::string_view kTokenHeader = "X-Kestrum-Token";
constexpr std::string_view kJournalRoutes = "journal";
constexpr std::string_view kJournalServer = "osrefinement";
// Callers name themselves here ("console", "kestrumctl", ...) for the change journal.
constexpr std::string_view kClientHeader = "X-Kestrum-Client";
constexpr std::string_view kEventPath = "/local_frontend";

Response error(const Request& request, http::status status, std::string_view message) {
  return json_response(request, status, error_body(message));
}

std::string header(const Request& request, http::field field) {
  auto it = request.find(field);
  return it == request.end() ? std::string() : std::string(it->value());
}

// The checks every request passes first; a refusal, or nothing.
std::optional<Response> refuse_foreign(const Hub& hub, const Request& request,
                                       const Arrival& arrival) {
  // Each check reads one copy of its header; a second copy could mean something
  // else to whoever reads the other one.
  for (std::string_view name : {std::string_view("Host"), std::string_view("Origin"), kTokenHeader})
    if (request.count(name) > 1)
      return error(request, http::status::bad_request, "repeated " + std::string(name) + " header");
  // A missing Host reaches this check as an empty string. The port is the one the connection
  // arrived on, not a configured one.
  if (!Access::host_allowed(header(request, http::field::host), arrival.local.port()))
    return error(request, http::status::forbidden, "host not allowed");
  // No Origin passes: programs other than browsers usually send none, and neither do plain page
  // loads.
  auto origin = request.find(http::field::origin);
  if (origin != request.end() && !hub.access().origin_allowed(origin->value()))
    return error(request, http::status::forbidden, "origin not allowed");
  return std::nullopt;
}

// The request's Origin, if it sent one: all a reply needs of its head for CORS.
std::optional<std::string> origin_of(const Request& request) {
  auto origin = request.find(http::field::origin);
  if (origin == request.end()) return std::nullopt;
  // A copy, because the reply can be sent after the request this value points into is gone.
  return std::string(origin->value());
}

// CORS only for the origins that passed the check above.
void add_cors(const std::optional<std::string>& origin, AnyResponse& any) {
  if (!origin) return;
  std::visit([&](auto& response) {
    response.set(http::field::access_control_allow_origin, *origin);
    response.set(http::field::vary, "Origin");
  }, any);
}

Response json_reply(unsigned version, bool keep_alive, http::status status, std::string body) {
  Response response{status, version};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  // A browser must never take an answer that echoes request text for a page or script.
  response.set("X-Content-Type-Options", "nosniff");
  response.keep_alive(keep_alive);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

// Accepts 1 to 64 letters, digits, underscores or hyphens: "console-2" passes, "a b" does not. The
// type test comes first because get_ref throws on anything but a string.
bool valid_owner(const nlohmann::json& owner) {
  if (!owner.is_string()) return false;
  const auto& text = owner.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64) return false;
  // Unsigned, since isalnum is undefined for negative char values.
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  return true;
}

// A successful POST falls through to the same answer as GET, so the caller sees the owner the hub
// now reports.
Response handle_owner(Hub& hub, const Request& request) {
  if (request.method() == http::verb::post) {
    std::optional<nlohmann::json> body;
    try {
      body = parse_param(request.body());
    } catch (const BadBody& bad) {
      return error(request, http::status::bad_request, bad.message);
    }
    // The order matters: contains is false for a body that is not an object, and only then is
    // indexing by key allowed.
    if (!body || !body->contains("owner") || !valid_owner((*body)["owner"]))
      return error(request, http::status::bad_request,
                   "body must be {\"owner\": name} with a plain name");
    hub.set_owner((*body)["owner"].get<std::string>());
  } else if (request.method() != http::verb::get) {
    return error(request, http::status::method_not_allowed, "method not allowed");
  }
  return json_response(request, http::status::ok, nlohmann::json{{"owner", hub.owner()}}.dump());
}

// Who sent a change: the uid owning the other end of the connection (from the
// kernel, not the request) and the name the caller gave, kept to a plain word.
nlohmann::json caller_of(const Request& request, const Arrival& arrival) {
  std::string name;
  if (auto it = request.find(kClientHeader); it != request.end() && request.count(kClientHeader) == 1) {
    for (unsigned char c : it->value())
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') name += static_cast<char>(c);
    name.resize(std::min<std::size_t>(name.size(), 32));
  }
  nlohmann::json client = {{"name", name}, {"uid", nullptr}};
  if (auto uid = kestrum::socket_owner(arrival.local, arrival.peer)) client["uid"] = *uid;
  return client;
}

void handle_api(Hub& hub, const Request& request, const Arrival& arrival,
                const Respond& respond) {
  const std::string_view path = target_path(request.target());
  if (path == "/api/v1/plugins/list") {
    if (request.method() != http::verb::get)
      return respond(error(request, http::status::method_not_allowed, "method not allowed"));
    return respond(json_response(request, http::status::ok,
                                 nlohmann::json{{"plugins", hub.broker().plugins()}}.dump()));
  }
  if (path == "/api/v1/frontend/owner") return respond(handle_owner(hub, request));
  if (path == kHubSettingsPath) return respond(handle_hub_settings(hub, request));

  auto target = parse_api_target(request.target());
  if (!target) return respond(error(request, http::status::not_found, "not found"));
  // The change journal's routes are answered by the agent, the client that
  // serves the feature libraries whose changes it records.
  if (target->plugin == kJournalRoutes) target->plugin = kJournalServer;
  if (request.method() != http::verb::get && request.method() != http::verb::post)
    return respond(error(request, http::status::method_not_allowed, "method not allowed"));
  std::optional<nlohmann::json> param;
  try {
    param = parse_param(request.body());
  } catch (const BadBody& bad) {
    return respond(error(request, http::status::bad_request, bad.message));
  }
  // Only changes are journaled, so only they carry the caller.
  std::optional<nlohmann::json> client;
  if (request.method() == http::verb::post) client = caller_of(request, arrival);
  // The answer comes later: keep what it needs of the request, not its whole head.
  hub.forward(target->plugin, target->uri, std::string(request.method_string()), std::move(param),
              [version = request.version(), keep_alive = request.keep_alive(), respond](
                  int status, std::string body) {
                respond(json_reply(version, keep_alive, static_cast<http::status>(status),
                                   std::move(body)));
              },
              std::move(client));
}

// As Beast's own file server: the body is the open file, and a HEAD answer
// is the same head with the file's length and no body.
AnyResponse handle_static(const Hub& hub, const Request& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head)
    return error(request, http::status::method_not_allowed, "method not allowed");
  auto found = find_static(hub.settings().ui_folder(), target_path(request.target()));
  if (!found) return error(request, http::status::not_found, "not found");
  boost::beast::error_code ec;
  http::file_body::value_type body;
  body.open(found->file.c_str(), boost::beast::file_mode::scan, ec);
  if (ec) return error(request, http::status::not_found, "not found");
  const auto size = body.size();
  const auto head = [&](auto& response) {
    response.set(http::field::content_type, found->content_type);
    response.set(http::field::cache_control, found->cache_control);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", hub.ui_policy());
    response.content_length(size);
    response.keep_alive(request.keep_alive());
  };
  if (request.method() == http::verb::head) {
    HeadResponse response{http::status::ok, request.version()};
    head(response);
    return response;
  }
  FileResponse response{std::piecewise_construct, std::make_tuple(std::move(body)),
                        std::make_tuple(http::status::ok, request.version())};
  head(response);
  return response;
}
}  // namespace

// For answers made while the request is still at hand; it follows the request's HTTP version and
// keep-alive wish.
Response json_response(const Request& request, http::status status, std::string body) {
  return json_reply(request.version(), request.keep_alive(), status, std::move(body));
}

void route(Hub& hub, const Request& request, const Arrival& arrival, Respond respond) {
  if (auto refusal = refuse_foreign(hub, request, arrival)) return respond(std::move(*refusal));
  Respond reply = [origin = origin_of(request), respond = std::move(respond)](AnyResponse response) {
    add_cors(origin, response);
    respond(std::move(response));
  };
  if (arrival.kind == PortKind::websocket)
    return reply(error(request, http::status::upgrade_required,
                       "this port serves WebSocket connections only"));

  if (request.method() == http::verb::options) {
    Response response{http::status::no_content, request.version()};
    response.set(http::field::allow, "GET, POST, OPTIONS");
    response.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    response.set(http::field::access_control_allow_headers,
                 std::string("Content-Type, ") + std::string(kTokenHeader) + ", " +
                     std::string(kClientHeader));
    response.set(http::field::access_control_max_age, "600");
    response.keep_alive(request.keep_alive());
    // A 204 has no body and so no Content-Length either.
    return reply(std::move(response));
  }

  if (target_path(request.target()) == "/metrics") return handle_metrics(hub, request, reply);
  if (target_path(request.target()).substr(0, 5) == "/api/") {
    auto token = request.find(kTokenHeader);
    if (token == request.end() || !hub.access().token_valid(token->value()))
      return reply(error(request, http::status::unauthorized, "missing or wrong access token"));
    return handle_api(hub, request, arrival, reply);
  }
  reply(handle_static(hub, request));
}

std::variant<Upgrade, Response> route_upgrade(Hub& hub, const Request& request,
                                              const Arrival& arrival) {
  const std::string_view path = target_path(request.target());
  // The event path is taken on both ports, as the arrival kind is not looked at until below.
  if (path == kEventPath) {
    if (auto refusal = refuse_foreign(hub, request, arrival)) return std::move(*refusal);
    // The token travels in the query here because the browser's WebSocket interface cannot set
    // request headers.
    if (!hub.access().token_valid(query_value(request.target(), "token")))
      return error(request, http::status::unauthorized, "missing or wrong access token");
    return Upgrade::event;
  }
  // Any other upgrade has to be a plugin's: on the WebSocket port and at the root path.
  if (arrival.kind != PortKind::websocket || (path != "/" && !path.empty()))
    return error(request, http::status::not_found, "not found");

  // Plugin clients are local programs, never pages: a browser always sends Origin.
  if (request.find(http::field::origin) != request.end()) {
    Hub::log("refused a plugin connection that carries an Origin");
    return error(request, http::status::forbidden, "origin not allowed");
  }
  auto uid = kestrum::socket_owner(arrival.local, arrival.peer);
  // An owner that cannot be found is refused just like a different one; the match is against the
  // hub's effective uid.
  if (!uid || *uid != ::geteuid()) {
    Hub::log("refused a plugin connection from uid " +
             (uid ? std::to_string(*uid) : std::string("unknown")));
    return error(request, http::status::forbidden, "plugin clients must run as the hub's user");
  }
  return Upgrade::plugin;
}

}  // namespace kestrum::hub
