// GET /metrics: the device's health for a Prometheus scraper. The hub asks its
// plugin clients over the usual forwarding, all at once, and keeps the
// exposition briefly, so a scrape every second costs the device one round of
// questions every 5 s at most; scrapes that arrive during a round share it.
#include "metrics_route.h"

#include <boost/asio/steady_timer.hpp>

#include "access.h"
#include "envelope.h"
#include "metrics.h"
#include "token.h"

namespace kestrum::hub {

namespace http = boost::beast::http;

namespace {
constexpr auto kKeepFor = std::chrono::seconds(5);
// Below Prometheus' default scrape time-out of 10 s: a silent plugin costs its
// metrics, not the whole scrape.
constexpr auto kGatherFor = std::chrono::seconds(8);
}  // namespace

struct MetricsCache {
  std::chrono::steady_clock::time_point at;
  std::string text;
  bool fresh() const { return !text.empty() && std::chrono::steady_clock::now() - at < kKeepFor; }
  std::vector<std::function<void(const std::string&)>> waiting;
};

MetricsCache& Hub::metrics_cache() {
  if (!metrics_cache_) metrics_cache_ = std::make_shared<MetricsCache>();
  return *metrics_cache_;
}

namespace {

struct Round {
  explicit Round(boost::asio::io_context& ioc) : timer(ioc) {}
  MetricsInput input;
  std::size_t remaining = 0;
  bool done = false;
  boost::asio::steady_timer timer;
};

void finish(Hub& hub, Round& round) {
  if (round.done) return;
  round.done = true;
  round.timer.cancel();
  MetricsCache& cache = hub.metrics_cache();
  cache.text = render_metrics(round.input);
  cache.at = std::chrono::steady_clock::now();
  auto waiting = std::move(cache.waiting);
  cache.waiting.clear();
  for (auto& reply : waiting) reply(cache.text);
}

void do_round(Hub& hub) {
  auto round = std::make_shared<Round>(hub.context());
  round->input.plugins = hub.broker().plugins();
  const auto questions = metrics_questions(round->input.plugins);
  // One more than asked: a reply given at once must not end the round early.
  round->remaining = questions.size() + 1;
  round->timer.expires_after(kGatherFor);
  round->timer.async_wait([&hub, round](boost::system::error_code ec) {
    if (!ec) finish(hub, *round);
  });
  for (const auto& question : questions) {
    round->input.asked.push_back(question.source);
    hub.forward(question.plugin, question.uri, "GET", std::nullopt,
                [&hub, round, source = question.source](int status, std::string body) {
                  if (round->done) return;
                  // The plugin's answer envelope; what it says is its "result".
                  auto answer = nlohmann::json::parse(body, nullptr, false);
                  if (status == 200 && answer.is_object() && answer.contains("result")) {
                    auto& result = answer["result"];
                    if (result.is_object() && result.value("status", 200) == 200)
                      round->input.answers[source] = std::move(result);
                  }
                  if (--round->remaining == 0) finish(hub, *round);
                });
  }
  if (--round->remaining == 0) finish(hub, *round);
}

std::string header(const Request& request, http::field field) {
  auto it = request.find(field);
  return it == request.end() ? std::string() : std::string(it->value());
}

// The hub's token as every route takes it, or a bearer token: the hub's, or the
// read-only metrics token of the configuration, which opens this route only.
bool allowed(const Hub& hub, const Request& request) {
  if (request.count("X-Kestrum-Token") == 1 && hub.access().token_valid(request["X-Kestrum-Token"])) return true;
  if (request.count(http::field::authorization) != 1) return false;
  const std::string given = header(request, http::field::authorization);
  constexpr std::string_view kBearer = "Bearer ";
  if (given.size() <= kBearer.size() || given.compare(0, kBearer.size(), kBearer) != 0) return false;
  const std::string_view token = std::string_view(given).substr(kBearer.size());
  const bool hub_token = hub.access().token_valid(token);
  const bool metrics_token = same_token(token, hub.settings().metrics_token);
  return hub_token || metrics_token;
}

Response exposition(unsigned version, bool keep_alive, bool head, const std::string& text) {
  Response response{http::status::ok, version};
  response.set(http::field::content_type, kMetricsContentType);
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(keep_alive);
  // A HEAD answer names the length of the body it leaves out.
  if (head) {
    response.content_length(text.size());
  } else {
    response.body() = text;
    response.prepare_payload();
  }
  return response;
}
}  // namespace

void handle_metrics(Hub& hub, const Request& request, const Respond& respond) {
  const bool head = request.method() == http::verb::head;
  if (request.method() != http::verb::get && !head)
    return respond(json_response(request, http::status::method_not_allowed, error_body("method not allowed")));
  if (!allowed(hub, request)) {
    Response refusal = json_response(request, http::status::unauthorized, error_body("missing or wrong access token"));
    refusal.set(http::field::www_authenticate, "Bearer");
    return respond(std::move(refusal));
  }
  MetricsCache& cache = hub.metrics_cache();
  if (cache.fresh()) return respond(exposition(request.version(), request.keep_alive(), head, cache.text));
  cache.waiting.push_back([respond, version = request.version(), keep_alive = request.keep_alive(),
                           head](const std::string& text) { respond(exposition(version, keep_alive, head, text)); });
  if (cache.waiting.size() == 1) do_round(hub);
}

}  // namespace kestrum::hub
