// The real kestrum-hub against scripted plugin clients and HTTP clients.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "hub_test_helpers.h"

namespace kestrum::hub::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using http::verb;

// ------------------------------------------------------------------- routing

TEST(HubRouting, RequestBecomesEnvelopeAndAnswersMatchBySessionId) {
  HubProcess hub;
  auto alpha = connect_plugin(hub, {"alpha"});

  // An HTTP call returns only once the plugin has answered, and this thread plays the plugin, so
  // the call has to run elsewhere.
  auto first = async_call(hub, verb::post, "/api/v1/alpha/state?item=one", R"({"x":1})");
  // Taking in the first request before sending the second fixes which is which; sent together,
  // they could arrive in either order.
  json r1 = alpha->receive_request();
  auto second = async_call(hub, verb::get, "/api/v1/alpha/version");
  json r2 = alpha->receive_request();

  // The leading slash is dropped while the query stays part of the URI.
  EXPECT_EQ(r1["URI"], "api/v1/alpha/state?item=one");
  EXPECT_EQ(r1["method"], "POST");
  EXPECT_EQ(r1["param"], json({{"x", 1}}));
  EXPECT_EQ(r2["URI"], "api/v1/alpha/version");
  EXPECT_EQ(r2["method"], "GET");
  // A request without a body has no param key at all, rather than a null or empty one.
  EXPECT_FALSE(r2.contains("param"));
  EXPECT_NE(r1["sessionid"], r2["sessionid"]);

  // Out of order: the second request is answered first.
  alpha->send(answer_to(r2, {{"status", 200}, {"n", 2}}));
  // The field n marks the answers: were they matched by arrival, the first caller would get n = 2
  // and the checks below would fail.
  alpha->send(answer_to(r1, {{"status", 200}, {"n", 1}}));
  auto a1 = first.get();
  auto a2 = second.get();
  EXPECT_EQ(a1.result_int(), 200);
  EXPECT_EQ(a2.result_int(), 200);
  EXPECT_EQ(body_of(a1)["result"]["n"], 1);
  EXPECT_EQ(body_of(a2)["result"]["n"], 2);
  EXPECT_EQ(a1[http::field::content_type], "application/json");
}

// A forwarded answer comes after its request is gone: it must still carry the
// request's HTTP version, its wish to close, and CORS for its allowed origin.
TEST(HubRouting, ForwardedAnswerFollowsTheRequestsHead) {
  HubProcess hub;
  auto alpha = connect_plugin(hub, {"alpha"});
  const std::string port = std::to_string(hub.http_port());
  const std::string origin = "http://localhost:" + port;
  struct Case {
    std::string name, head, status_line;
  } cases[] = {
      {"HTTP/1.0", "GET /api/v1/alpha/version HTTP/1.0\r\n", "HTTP/1.0 200"},
      {"HTTP/1.1, closing", "GET /api/v1/alpha/version HTTP/1.1\r\nConnection: close\r\n",
       "HTTP/1.1 200"},
  };
  for (const auto& c : cases) {
    auto answer = std::async(std::launch::async, [&] {
      return raw_exchange(hub.http_port(), c.head + "Host: 127.0.0.1:" + port +
                                               "\r\nOrigin: " + origin +
                                               "\r\nX-Kestrum-Token: " + hub.token() + "\r\n\r\n");
    });
    json request = alpha->receive_request();
    alpha->send(answer_to(request, {{"status", 200}}));
    const std::string text = answer.get();
    EXPECT_EQ(text.substr(0, c.status_line.size()), c.status_line) << c.name << "\n" << text;
    EXPECT_NE(text.find("Access-Control-Allow-Origin: " + origin + "\r\n"), std::string::npos)
        << c.name << "\n" << text;
    EXPECT_NE(text.find("\"api/v1/alpha/version\""), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find("Connection: keep-alive"), std::string::npos) << c.name << "\n" << text;
    if (c.status_line.starts_with("HTTP/1.1")) {
      EXPECT_NE(text.find("Connection: close\r\n"), std::string::npos) << c.name << "\n" << text;
    }
  }
}

TEST(HubRouting, EachPluginNameReachesItsOwnClient) {
  HubProcess hub;
  auto alpha = connect_plugin(hub, {"alpha"});
  auto beta = announce_plugin(hub, "beta");

  auto to_beta = async_call(hub, verb::get, "/api/v1/beta/list");
  json request = beta->receive_request();
  EXPECT_EQ(request["URI"], "api/v1/beta/list");
  beta->send(answer_to(request, {{"status", 200}}));
  EXPECT_EQ(to_beta.get().result_int(), 200);
  // Absence can only be shown by waiting. Beta's request has been answered by now, so a copy sent
  // to alpha would have had time to arrive.
  EXPECT_FALSE(alpha->receive(200ms)) << "alpha must not see beta's request";
}

// Changes say who sent them (for the change journal): the uid owning the
// caller's socket and the name it gave; queries stay as they were.
TEST(HubRouting, ChangesCarryTheCallerAndJournalRoutesReachTheAgent) {
  HubProcess hub;
  auto agent = connect_plugin(hub, {"osrefinement"});
  const std::string port = std::to_string(hub.http_port());
  struct Case {
    std::string name, header, expected_name;
  } cases[] = {
      {"named", "X-Kestrum-Client: kestrumctl\r\n", "kestrumctl"},
      {"odd characters dropped", "X-Kestrum-Client: con sole;\"x\r\n", "consolex"},
      {"unnamed", "", ""},
  };
  for (const auto& c : cases) {
    auto answer = std::async(std::launch::async, [&] {
      return raw_exchange(hub.http_port(),
                          "POST /api/v1/osrefinement/notification HTTP/1.1\r\nHost: 127.0.0.1:" +
                              port + "\r\nX-Kestrum-Token: " + hub.token() + "\r\n" + c.header +
                              "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    json request = agent->receive_request();
    EXPECT_EQ(request["client"], json({{"name", c.expected_name}, {"uid", ::geteuid()}})) << c.name;
    agent->send(answer_to(request, {{"status", 200}}));
    answer.get();
  }
  auto query = async_call(hub, verb::get, "/api/v1/journal/history?limit=5");
  json request = agent->receive_request();
  EXPECT_EQ(request["URI"], "api/v1/journal/history?limit=5");
  EXPECT_FALSE(request.contains("client"));
  agent->send(answer_to(request, {{"status", 200}}));
  EXPECT_EQ(query.get().result_int(), 200);
}

TEST(HubRouting, AgentErrorEnvelopesAnswerTheOldestRequestFirst) {
  HubProcess hub;
  WsClient agent(hub.ws_port());
  agent.send(announcement("lockdown"));
  ASSERT_TRUE(wait_for([&] { return lists(hub, "lockdown"); }));
  // An error with nothing waiting must not disturb later matching (the list
  // question is answered first so that nothing waits).
  agent.answer_list({"lockdown"});
  agent.send(error_envelope("unknown request/not support"));
  agent.send(announcement("marker"));  // taken in after the stray error
  ASSERT_TRUE(wait_for([&] { return lists(hub, "marker"); }));

  auto first = async_call(hub, verb::get, "/api/v1/lockdown/first");
  json r1 = agent.receive_request();
  auto second = async_call(hub, verb::get, "/api/v1/lockdown/second");
  json r2 = agent.receive_request();
  auto third = async_call(hub, verb::get, "/api/v1/lockdown/third");
  json r3 = agent.receive_request();
  ASSERT_EQ(r3["URI"], "api/v1/lockdown/third");

  auto fourth = async_call(hub, verb::get, "/api/v1/lockdown/fourth");
  json r4 = agent.receive_request();

  agent.send(error_envelope("unknown request/not support"));
  agent.send(error_envelope("command is illegal"));
  agent.send(answer_to(r3, {{"status", 200}}));
  agent.send(error_envelope("library failed"));

  auto a1 = first.get(), a2 = second.get(), a3 = third.get(), a4 = fourth.get();
  EXPECT_EQ(a1.result_int(), 404);
  EXPECT_EQ(body_of(a1)["message"], "unknown request/not support");
  EXPECT_EQ(a2.result_int(), 400);
  EXPECT_EQ(body_of(a2)["message"], "command is illegal");
  EXPECT_EQ(a3.result_int(), 200);
  EXPECT_EQ(a4.result_int(), 500);
  EXPECT_EQ(body_of(a4)["message"], "library failed");
  (void)r1;
  (void)r2;
  (void)r4;
}

// ------------------------------------------------------------------- registry

TEST(HubRegistry, LearnsFromAnnouncementsAndTheListProbeAndForgetsOnClose) {
  HubProcess hub;
  EXPECT_TRUE(listed(hub).empty());
  auto general = connect_plugin(hub, {"general"});
  WsClient agent(hub.ws_port());
  agent.send(announcement("osrefinement"));
  agent.send(announcement("toolbench"));
  // Toolbench is both announced and listed but must count once, and osrefinement must stay
  // although the list leaves it out. With general from the other client that makes three names.
  agent.answer_list({"toolbench"});
  ASSERT_TRUE(wait_for([&] { return listed(hub).size() == 3; }));
  EXPECT_EQ(listed(hub), (std::vector<std::string>{"general", "osrefinement", "toolbench"}));

  agent.close();
  // Closing one connection takes away both of its names and leaves the other client's name alone.
  ASSERT_TRUE(wait_for([&] { return listed(hub) == std::vector<std::string>{"general"}; }));
  auto gone = api_call(hub, verb::get, "/api/v1/osrefinement/state");
  // A name nobody serves is refused at once instead of waiting for the request time-out.
  EXPECT_EQ(gone.result_int(), 404);
  EXPECT_EQ(body_of(gone)["message"], "plugin not found");
}

TEST(HubRegistry, LaterClientTakesOverANameAndTheEarlierOneServesItAgainAfter) {
  HubProcess hub;
  auto first = connect_plugin(hub, {"general"});
  // Sends a console request and has the expected client answer it. It returns the HTTP status as
  // text, or a readable phrase when the request went elsewhere, so a failed comparison explains
  // itself.
  auto ask = [&](WsClient& expected) {
    auto call = async_call(hub, verb::get, "/api/v1/general/users");
    json request = expected.receive_request();
    if (request.is_null()) return std::string("nothing arrived");
    expected.send(answer_to(request, {{"status", 200}}));
    return std::to_string(call.get().result_int());
  };
  {
    // "marker" shows when the hub has taken in the second client's list.
    auto second = connect_plugin(hub, {"marker", "general"});
    // Both clients are connected and claim general; the later claim wins.
    EXPECT_EQ(ask(*second), "200");
  }
  // The second client is destroyed at the end of the block, but the hub notices a little later.
  // The disappearance of marker shows that its names are gone, and only then is it certain who
  // should be asked.
  ASSERT_TRUE(wait_for([&] { return !lists(hub, "marker"); }));
  // The first client has not announced itself again: the hub must have kept its earlier claim
  // while the other one was in front.
  EXPECT_EQ(ask(*first), "200");
}

TEST(HubRegistry, DotSegmentsAreNoPluginNames) {
  HubProcess hub;
  WsClient client(hub.ws_port());
  client.send(announcement(".."));
  client.send(announcement("."));
  // The dot names are tried both ways a client can register, by announcement and in the list. As
  // real comes last, its appearance means the others have already been looked at.
  client.answer_list({"..", ".", "real"});
  ASSERT_TRUE(wait_for([&] { return lists(hub, "real"); }));
  EXPECT_EQ(listed(hub), std::vector<std::string>{"real"});
}

// --------------------------------------------------------- failures and load

TEST(HubFailures, LostConnectionAnswers502) {
  HubProcess hub;
  auto alpha = connect_plugin(hub, {"alpha"});
  auto call = async_call(hub, verb::get, "/api/v1/alpha/slow");
  // The request must have reached the plugin before the connection drops. Otherwise the hub might
  // find no plugin and answer 404, which is a different case.
  ASSERT_FALSE(alpha->receive_request().is_null());
  alpha.reset();  // drops the TCP connection without a close handshake
  auto res = call.get();
  EXPECT_EQ(res.result_int(), 502);
  EXPECT_EQ(body_of(res)["message"], "plugin connection lost");
}

TEST(HubFailures, SilentPluginAnswers504AndItsLateAnswerGoesToTheEventSocket) {
  HubProcess hub({.request_timeout_seconds = 1});
  auto alpha = announce_plugin(hub, "alpha");
  WsClient events(hub.ws_port(), "/local_frontend?token=" + hub.token());

  auto call = async_call(hub, verb::post, "/api/v1/alpha/update", "{}");
  json request = alpha->receive_request();
  auto res = call.get();
  EXPECT_EQ(res.result_int(), 504);
  EXPECT_TRUE(body_of(res).contains("message"));

  // The library's callback result with the same session id arrives later.
  json callback = answer_to(request, {{"status", 200}, {"progress", 100}});
  alpha->send(callback);
  auto passed = events.receive();
  ASSERT_TRUE(passed);
  EXPECT_EQ(json::parse(*passed), callback);
}

TEST(HubFailures, AnExpiredRequestsLateErrorDoesNotAnswerTheNextRequest) {
  HubProcess hub({.request_timeout_seconds = 1});
  auto agent = connect_plugin(hub, {"lockdown"});

  auto late = async_call(hub, verb::get, "/api/v1/lockdown/slow");
  ASSERT_FALSE(agent->receive_request().is_null());
  ASSERT_EQ(late.get().result_int(), 504);

  // The agent answers in order: first the expired request's error, then the next one.
  auto next = async_call(hub, verb::get, "/api/v1/lockdown/next");
  json request = agent->receive_request();
  agent->send(error_envelope("unknown request/not support"));
  agent->send(answer_to(request, {{"status", 200}, {"n", 2}}));
  auto answered = next.get();
  EXPECT_EQ(answered.result_int(), 200) << answered.body();
  EXPECT_EQ(body_of(answered)["result"]["n"], 2);

  // With the expired one gone from the order, an error belongs to the oldest again.
  auto third = async_call(hub, verb::get, "/api/v1/lockdown/third");
  ASSERT_FALSE(agent->receive_request().is_null());
  agent->send(error_envelope("command is illegal"));
  EXPECT_EQ(third.get().result_int(), 400);
}

TEST(HubFailures, ThousandConcurrentRequestsAreEachAnsweredOnce) {
  HubProcess hub;
  auto alpha = connect_plugin(hub, {"alpha"});
  constexpr std::size_t n = 1000;
  // The load runs in its own thread, since none of its requests can finish before this thread
  // answers as the plugin.
  auto load = std::async(std::launch::async, [&] {
    return run_load(hub.http_port(),
                    {verb::get, "/api/v1/alpha/ping", "", {{"X-Kestrum-Token", hub.token()}}}, n, 1);
  });
  std::vector<json> requests;
  // No answer is sent until all thousand requests have arrived, so they are all open in the hub at
  // the same moment.
  while (requests.size() < n) {
    json request = alpha->receive_request();
    // Stops the test when a request is missing; without this the loop would collect null values
    // and count them as requests.
    ASSERT_FALSE(request.is_null()) << "only " << requests.size() << " requests arrived";
    requests.push_back(request);
  }
  // Answer in reverse order, each carrying its own session id back in the result.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    alpha->send(answer_to(*it, {{"status", 200}, {"echo", (*it)["sessionid"]}}));

  auto results = load.get();
  ASSERT_EQ(results.size(), n);
  std::set<std::string> seen;
  for (const auto& r : results) {
    ASSERT_EQ(r.status, 200) << r.body;
    json body = json::parse(r.body);
    // The plugin put the session id into the result as well, so a body assembled from two
    // different answers would show here.
    EXPECT_EQ(body["result"]["echo"], body["sessionid"]);
    seen.insert(body["sessionid"].get<std::string>());
  }
  // A thousand results with a thousand different session ids mean that no answer was delivered
  // twice and none was lost.
  EXPECT_EQ(seen.size(), n);
}

TEST(HubFailures, BadRequestsAreRefusedAndTheHubGoesOn) {
  // With a limit of 1024 bytes, the third case is over it: 2000 letters plus 8 characters of JSON
  // around them.
  HubProcess hub({.hub_yaml = "max_body_bytes: 1024\n"});
  auto alpha = connect_plugin(hub, {"alpha"});
  struct Case {
    std::string name, body;
    int status;
  } cases[] = {
      {"malformed JSON", R"({"a":)", 400},
      {"not an object", "[1,2]", 400},
      {"too large", "{\"a\":\"" + std::string(2000, 'x') + "\"}", 413},
  };
  for (const auto& c : cases) {
    auto res = api_call(hub, verb::post, "/api/v1/alpha/set", c.body);
    EXPECT_EQ(res.result_int(), c.status) << c.name;
    // Refusals carry a JSON message too, so the console can read every outcome in the same way.
    EXPECT_TRUE(body_of(res).contains("message")) << c.name;
  }
  EXPECT_EQ(api_call(hub, verb::get, "/api/v1/nothere/state").result_int(), 404);
  // The plugin exists here, so it is the method that is refused and not the path.
  EXPECT_EQ(api_call(hub, verb::put, "/api/v1/alpha/state").result_int(), 405);

  // These go out as raw bytes because a proper HTTP client would not send them: the first has no
  // valid request line, the second a length that is not a number. Only the first 12 characters are
  // compared, which cover the version and the status.
  for (const std::string raw : {"GARBAGE\r\n\r\n", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n"})
    EXPECT_EQ(raw_exchange(hub.http_port(), raw).substr(0, 12), "HTTP/1.1 400") << raw;

  // None of that reached the plugin, and the hub still works.
  auto call = async_call(hub, verb::get, "/api/v1/alpha/after");
  json request = alpha->receive_request();
  // This is the first request alpha reads. Had a refused one been forwarded, it would turn up here
  // in its place.
  EXPECT_EQ(request["URI"], "api/v1/alpha/after");
  alpha->send(answer_to(request, {{"status", 200}}));
  EXPECT_EQ(call.get().result_int(), 200);
}

// A body of a few kilobytes nested thousands deep: refused before the hub
// parses it (writing it out for the plugin would overflow the stack), and a
// plugin's answer as deep is dropped the same way. The same process goes on.
TEST(HubFailures, DeeplyNestedJsonIsRefusedAndTheSameHubGoesOn) {
  HubProcess hub;
  auto alpha = connect_plugin(hub, {"alpha"});
  const auto nested = [](int levels) {
    return "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  auto refused = api_call(hub, verb::post, "/api/v1/alpha/set", nested(10000));
  EXPECT_EQ(refused.result_int(), 400);
  EXPECT_NE(body_of(refused)["message"].get<std::string>().find("deeper"), std::string::npos);
  // JSON answers echo request text: a browser must not sniff them into a page.
  EXPECT_EQ(refused["X-Content-Type-Options"], "nosniff");
  // Just within the limit still passes, nested 32 levels in all.
  auto within = async_call(hub, verb::post, "/api/v1/alpha/set", nested(31));
  json request = alpha->receive_request();
  alpha->send(answer_to(request, {{"status", 200}}));
  EXPECT_EQ(within.get().result_int(), 200);

  alpha->send(std::string(R"({"sessionid":"1","result":)") + std::string(10000, '[') + std::string(10000, ']') + "}");
  auto call = async_call(hub, verb::get, "/api/v1/alpha/after");
  request = alpha->receive_request();
  alpha->send(answer_to(request, {{"status", 200}}));
  EXPECT_EQ(call.get().result_int(), 200);
  EXPECT_EQ(::waitpid(hub.pid(), nullptr, WNOHANG), 0) << "the hub process ended";
}

// ------------------------------------------------------------------- security

TEST(HubSecurity, ForeignHostOriginAndTokenAreRefused) {
  HubProcess hub;
  const std::string port = std::to_string(hub.http_port());
  // Picks a neighbouring port that is valid and differs from the hub's: one below, or 2 when the
  // hub is on 1.
  const std::string other_port = std::to_string(hub.http_port() == 1 ? 2 : hub.http_port() - 1);
  struct Case {
    std::string name;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"token", {{"X-Kestrum-Token", hub.token()}}, 200},
      {"localhost host", {{"X-Kestrum-Token", hub.token()}, {"Host", "LOCALHOST:" + port}}, 200},
      {"own origin", {{"X-Kestrum-Token", hub.token()}, {"Origin", "http://127.0.0.1:" + port}}, 200},
      {"console origin", {{"X-Kestrum-Token", hub.token()}, {"Origin", "kestrum://app"}}, 200},
      {"no token", {}, 401},
      {"wrong token", {{"X-Kestrum-Token", std::string(hub.token().size(), '0')}}, 401},
      {"short token", {{"X-Kestrum-Token", hub.token().substr(1)}}, 401},
      {"rebound host", {{"X-Kestrum-Token", hub.token()}, {"Host", "evil.example:" + port}}, 403},
      {"host with other port", {{"X-Kestrum-Token", hub.token()}, {"Host", "127.0.0.1:" + other_port}}, 403},
      {"host without port", {{"X-Kestrum-Token", hub.token()}, {"Host", "127.0.0.1"}}, 403},
      {"foreign origin", {{"X-Kestrum-Token", hub.token()}, {"Origin", "http://evil.example"}}, 403},
      {"origin of other port", {{"X-Kestrum-Token", hub.token()}, {"Origin", "http://127.0.0.1:" + other_port}}, 403},
  };
  for (const auto& c : cases) {
    auto res = http_call(hub.http_port(), {verb::get, "/api/v1/plugins/list", "", c.headers});
    // The statuses keep two reasons apart: 401 for a missing or wrong token, 403 for a Host or
    // Origin that is not allowed even though the token is right.
    EXPECT_EQ(res.result_int(), c.status) << c.name;
    if (c.status != 200) {
      EXPECT_TRUE(body_of(res).contains("message")) << c.name;
    }
    // The CORS header belongs only on accepted requests that named an origin. On a refusal it
    // would let a foreign page read the answer, and without an Origin there is nobody to grant it
    // to.
    bool cors = res.find(http::field::access_control_allow_origin) != res.end();
    EXPECT_EQ(cors, c.status == 200 && c.headers.count("Origin")) << c.name;
  }
  // Checked after the loop, so that the log already covers accepted requests as well as refused
  // ones.
  EXPECT_EQ(hub.log().find(hub.token()), std::string::npos) << "the token must never be logged";
}

// The requests are raw text because the header map used by the other tests can hold each name only
// once.
TEST(HubSecurity, RepeatedHostOriginOrTokenHeadersAreRefused) {
  HubProcess hub;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(hub.http_port()) + "\r\n";
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(hub.http_port()) + "\r\n";
  const std::string token = "X-Kestrum-Token: " + hub.token() + "\r\n";
  // The event socket takes the upgrade path instead of the ordinary one, so it needs a complete
  // handshake to show that repeated headers are refused there too.
  const std::string upgrade_headers =
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    std::string name, request;
  } cases[] = {
      {"second Host", "GET /api/v1/plugins/list HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + token},
      {"second Origin", "GET /api/v1/plugins/list HTTP/1.1\r\n" + host + own +
                            "Origin: http://evil.example\r\n" + token},
      {"second token", "GET /api/v1/plugins/list HTTP/1.1\r\n" + host + token +
                           "X-Kestrum-Token: other\r\n"},
      {"event socket with a second Host", "GET /local_frontend?token=" + hub.token() +
                                              " HTTP/1.1\r\n" + host + "Host: evil.example\r\n" +
                                              upgrade_headers},
  };
  for (const auto& c : cases) {
    auto answer = raw_exchange(hub.http_port(), c.request + "Connection: close\r\n\r\n");
    // In each case one of the two values is acceptable by itself. The request is still malformed,
    // hence 400 and not 401 or 403: the hub must not choose between the values.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << c.name << "\n" << answer;
  }
}

TEST(HubSecurity, PreflightIsAnsweredForAllowedOriginsOnly) {
  HubProcess hub;
  const std::string own = "http://localhost:" + std::to_string(hub.http_port());
  // There is no token here, because browsers send a preflight without the page's own headers. It
  // has to be answered on the strength of the origin alone.
  auto ok = http_call(hub.http_port(), {verb::options, "/api/v1/osrefinement/setting", "",
                                        {{"Origin", own}, {"Access-Control-Request-Method", "POST"}}});
  EXPECT_EQ(ok.result_int(), 204);
  // The answer repeats the caller's origin instead of a wildcard.
  EXPECT_EQ(ok[http::field::access_control_allow_origin], own);
  // Unless the token header is named here, the browser will not send the real request that carries
  // it.
  EXPECT_NE(ok[http::field::access_control_allow_headers].find("X-Kestrum-Token"), std::string::npos);
  auto foreign = http_call(hub.http_port(), {verb::options, "/api/v1/osrefinement/setting", "",
                                             {{"Origin", "http://evil.example"}}});
  EXPECT_EQ(foreign.result_int(), 403);
}

TEST(HubSecurity, TokenFileIsPrivateAndNewOnEveryStart) {
  // Two hubs run side by side, each with its own root, so their tokens can be compared directly.
  HubProcess one, two;
  struct stat st {};
  ASSERT_EQ(::stat((one.root() / "config/hub.token").c_str(), &st), 0);
  // The mask removes the file type bits. What is left must be read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(one.token().size(), 64u);
  EXPECT_NE(one.token(), two.token());
}

// Describes a WebSocket handshake as a plain HTTP call, so a test can read the status: 101 when
// the upgrade is accepted, otherwise the reason for refusing it.
HttpCall upgrade(const std::string& target, std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> headers = {{"Connection", "Upgrade"},
                                                {"Upgrade", "websocket"},
                                                {"Sec-WebSocket-Version", "13"},
                                                {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  // Insert keeps entries that are already there, so extra can add headers such as Origin but
  // cannot replace one of the four above.
  headers.insert(extra.begin(), extra.end());
  return {verb::get, target, "", headers};
}

TEST(HubSecurity, WebSocketUpgradesAreChecked) {
  HubProcess hub;
  // The token travels in the query because a page cannot set headers on a WebSocket it opens.
  const std::string events = "/local_frontend?token=" + hub.token();
  const std::string own = "http://127.0.0.1:" + std::to_string(hub.http_port());
  struct Case {
    std::string name;
    HttpCall call;
    int status;
  } cases[] = {
      {"plugin", upgrade("/"), 101},
      {"plugin from a page", upgrade("/", {{"Origin", own}}), 403},
      {"event socket", upgrade(events, {{"Origin", own}}), 101},
      {"event socket without token", upgrade("/local_frontend"), 401},
      {"event socket wrong token", upgrade("/local_frontend?token=abc"), 401},
      {"event socket foreign origin", upgrade(events, {{"Origin", "http://evil.example"}}), 403},
      {"unknown path", upgrade("/other"), 404},
  };
  // The path decides the role. A plugin connection needs no token but must have no Origin, not
  // even the hub's own, since browsers send one with every WebSocket handshake. The event socket
  // accepts that same origin but asks for the token.
  for (const auto& c : cases)
    EXPECT_EQ(http_call(hub.ws_port(), c.call).result_int(), c.status) << c.name;
  // The HTTP port offers the event socket too, but never the plugin side.
  EXPECT_EQ(http_call(hub.http_port(), upgrade(events)).result_int(), 101);
  // The root path is an ordinary plugin endpoint on the other port; here an upgrade to it is
  // answered as if the path did not exist.
  EXPECT_EQ(http_call(hub.http_port(), upgrade("/")).result_int(), 404);
}

TEST(HubSecurity, PluginClientOfAnotherUserIsRefused) {
  // Only root may switch to another uid, so elsewhere the test is skipped rather than failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  HubProcess hub;
  // The child gives up its groups first and its uid last, because once it is no longer root the
  // other changes would be denied. It leaves through _exit on every path, so that the test
  // framework's exit work and the destructor of hub run only in the parent.
  pid_t child = ::fork();
  if (child == 0) {
    // nobody
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    try {
      // Failed expectations in the child would not reach the parent's test result, so the outcome
      // is returned as an exit code.
      auto res = http_call(hub.ws_port(), upgrade("/"));
      ::_exit(res.result_int() == 403 ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit code is only meaningful if the child ended normally and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: no answer, 3: could not change uid";
  EXPECT_NE(hub.log().find("refused a plugin connection from uid 65534"), std::string::npos);
  // The same request from the test's own user succeeds, which shows that the uid alone caused the
  // refusal.
  EXPECT_EQ(http_call(hub.ws_port(), upgrade("/")).result_int(), 101) << "own uid is accepted";
}

// ------------------------------------------------------------ owner and events

TEST(HubEvents, OwnerIsReportedOnRequestAndOnEveryChange) {
  HubProcess hub;
  WsClient events(hub.ws_port(), "/local_frontend?token=" + hub.token());
  events.send(std::string("portal send info"));
  // Before anyone sets an owner it is reported as an empty string, not left out.
  EXPECT_EQ(json::parse(events.receive().value()), json({{"frontend_owner", ""}}));

  auto set = api_call(hub, verb::post, "/api/v1/frontend/owner", R"({"owner":"local_frontend"})");
  EXPECT_EQ(set.result_int(), 200);
  // This message arrives without being asked for: set_owner broadcasts every real change.
  EXPECT_EQ(json::parse(events.receive().value()), json({{"frontend_owner", "local_frontend"}}));
  // The same owner again is no change.
  api_call(hub, verb::post, "/api/v1/frontend/owner", R"({"owner":"local_frontend"})");
  api_call(hub, verb::post, "/api/v1/frontend/owner", R"({"owner":"remote_frontend"})");
  // Messages are read in order. Had the repeated local_frontend been broadcast, it would be the
  // one read here instead of remote_frontend.
  EXPECT_EQ(json::parse(events.receive().value()), json({{"frontend_owner", "remote_frontend"}}));

  // The owner is missing, not a string, empty, or contains a space.
  for (const char* bad : {R"({})", R"({"owner":3})", R"({"owner":""})", R"({"owner":"a b"})"})
    EXPECT_EQ(api_call(hub, verb::post, "/api/v1/frontend/owner", bad).result_int(), 400) << bad;
  // None of the refused values may have replaced the last good one.
  EXPECT_EQ(body_of(api_call(hub, verb::get, "/api/v1/frontend/owner"))["owner"], "remote_frontend");
}

// ------------------------------------------------------------------ static UI

TEST(HubStatic, ServesTheBuiltUiAndNothingOutsideIt) {
  HubProcess hub({.ui_files = {{"index.html", "<html>kestrum</html>"},
                               {"assets/app.js", "export {}"},
                               {"assets/app.css", "body{}"}}});
  // The link lies inside the UI directory but leads to the directory with the token file. A check
  // of the requested path alone would let it through; the place it resolves to has to be checked.
  std::filesystem::create_symlink(hub.root() / "config", hub.root() / "console/ui/link");
  struct Case {
    std::string target;
    int status;
    std::string type;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"/assets/app.css", 200, "text/css; charset=utf-8"},
      {"/missing.js", 404, ""},
      {"/../config/hub.token", 404, ""},
      {"/%2e%2e/config/hub.token", 404, ""},
      {"/assets/%2E%2E/%2E%2E/config/hub.token", 404, ""},
      {"//etc/passwd", 404, ""},
      {"/link/hub.token", 404, ""},
  };
  for (const auto& c : cases) {
    // No token is sent: the pages have to load before they can make any call that needs one.
    auto res = http_call(hub.http_port(), {verb::get, c.target, "", {}});
    EXPECT_EQ(res.result_int(), c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(res[http::field::content_type], c.type) << c.target;
    }
    // Holds for every target whatever its status, so an error page must not reveal the token
    // either.
    EXPECT_EQ(res.body().find(hub.token()), std::string::npos) << c.target;
  }
}

// Files are sent whole (a bundle far larger than one write), the content-named
// assets cached for good, the page that names them asked for afresh.
TEST(HubStatic, SendsFilesWholeWithTheirCacheRule) {
  std::string bundle;
  for (int i = 0; bundle.size() < 3 * 1024 * 1024; ++i) bundle += "const v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  HubProcess hub({.ui_files = {{"index.html", "<html>kestrum</html>"}, {"assets/index-3f2a.js", bundle}}});
  struct Case {
    std::string target, body, cache;
  } cases[] = {
      {"/", "<html>kestrum</html>", "no-cache"},
      {"/assets/index-3f2a.js", bundle, "public, max-age=31536000, immutable"},
  };
  for (const auto& c : cases) {
    auto res = http_call(hub.http_port(), {verb::get, c.target, "", {}});
    ASSERT_EQ(res.result_int(), 200) << c.target;
    EXPECT_TRUE(res.body() == c.body) << c.target << ": " << res.body().size() << " bytes";
    EXPECT_EQ(res[http::field::content_length], std::to_string(c.body.size())) << c.target;
    EXPECT_EQ(res[http::field::cache_control], c.cache) << c.target;
    EXPECT_EQ(res["X-Content-Type-Options"], "nosniff") << c.target;
  }
}

// directive -> its sources, from a Content-Security-Policy value.
std::map<std::string, std::set<std::string>> directives(const std::string& policy) {
  // Splits at semicolons, then at white space: "img-src 'self' data:" becomes img-src with the two
  // sources 'self' and data:. The sets make the order of sources irrelevant.
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string name, source;
    // A trailing semicolon leaves a piece without any word, which is passed over.
    if (!(words >> name)) continue;
    auto& sources = out[name];
    while (words >> source) sources.insert(source);
  }
  return out;
}

// The one time budget, for the hub's clients to derive their own waits from.
TEST(HubSettings, TellTheRequestTimeBudgetToTokenHolders) {
  HubProcess hub({.request_timeout_seconds = 7});
  auto res = api_call(hub, verb::get, "/api/v1/hub/settings");
  EXPECT_EQ(res.result_int(), 200) << res.body();
  EXPECT_EQ(body_of(res), json({{"request_timeout_seconds", 7}}));
  EXPECT_EQ(api_call(hub, verb::post, "/api/v1/hub/settings", "{}").result_int(), 405);
  EXPECT_EQ(http_call(hub.http_port(), {verb::get, "/api/v1/hub/settings", "", {}}).result_int(), 401);

  HubProcess plain;
  EXPECT_EQ(body_of(api_call(plain, verb::get, "/api/v1/hub/settings"))["request_timeout_seconds"], 90);
}

// HEAD tells the length GET would send (RFC 9110 §9.3.2); a 204 carries no
// Content-Length at all (§8.6).
TEST(HubStatic, HeadTellsTheLengthAndNoContentHasNone) {
  HubProcess hub({.ui_files = {{"index.html", "<html>kestrum</html>"}}});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(hub.http_port()) + "\r\n";
  const std::string head = raw_exchange(hub.http_port(), "HEAD /index.html HTTP/1.1\r\n" + host +
                                                             "Connection: close\r\n\r\n");
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200") << head;
  EXPECT_NE(head.find("Content-Length: 20\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "HEAD sends no body";

  const std::string own = "http://localhost:" + std::to_string(hub.http_port());
  const std::string options = raw_exchange(
      hub.http_port(), "OPTIONS /api/v1/osrefinement/setting HTTP/1.1\r\n" + host + "Origin: " + own +
                           "\r\nAccess-Control-Request-Method: POST\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(options.substr(0, 12), "HTTP/1.1 204") << options;
  EXPECT_EQ(options.find("Content-Length"), std::string::npos) << options;
}

TEST(HubStatic, PagesRunUnderAStrictContentSecurityPolicy) {
  HubProcess hub({.ui_files = {{"index.html", "<html>kestrum</html>"}}});
  auto res = http_call(hub.http_port(), {verb::get, "/", "", {}});
  ASSERT_EQ(res.result_int(), 200);
  // Looking up a directive that is absent gives an empty set, so the comparisons below fail
  // cleanly when the policy lacks one.
  auto policy = directives(std::string(res["Content-Security-Policy"]));
  using Sources = std::set<std::string>;
  // With nothing allowed by default, a kind of resource the policy does not mention is blocked, so
  // each one the pages need must be listed.
  EXPECT_EQ(policy["default-src"], Sources{"'none'"});
  EXPECT_EQ(policy["frame-ancestors"], Sources{"'none'"});
  for (const char* own : {"script-src", "style-src"}) EXPECT_EQ(policy[own], Sources{"'self'"}) << own;
  EXPECT_EQ(policy["img-src"], (Sources{"'self'", "data:"}));

  // The page's API calls and its event socket, and nothing but the hub's ports.
  const std::string http = std::to_string(hub.http_port()), ws = std::to_string(hub.ws_port());
  const auto& connect = policy["connect-src"];
  // These two samples cover both schemes, both host names and both ports; the loop below makes
  // sure that nothing else has been added.
  EXPECT_TRUE(connect.count("http://127.0.0.1:" + http));
  EXPECT_TRUE(connect.count("ws://localhost:" + ws));
  const std::set<std::string> schemes{"http", "ws"}, hosts{"127.0.0.1", "localhost"},
      ports{http, ws};
  for (const auto& source : connect) {
    if (source == "'self'") continue;
    auto scheme_end = source.find("://"), port_at = source.rfind(':');
    bool hub_only = scheme_end != std::string::npos && port_at > scheme_end &&
                    schemes.count(source.substr(0, scheme_end)) &&
                    hosts.count(source.substr(scheme_end + 3, port_at - scheme_end - 3)) &&
                    ports.count(source.substr(port_at + 1));
    EXPECT_TRUE(hub_only) << source;
  }
}

}  // namespace
}  // namespace kestrum::hub::testing
