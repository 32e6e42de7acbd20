// Envelopes and plugin clients the hub tests share.
#pragma once

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hub_test_support.h"

namespace kestrum::hub::testing {

// Session id for the envelopes below that start on the plugin's side and so have no request to
// copy one from.
inline constexpr const char* kFixed = "1698677526000";

// A body that is not JSON comes back as a discarded value, because parse exceptions are switched
// off.
inline nlohmann::json body_of(const HttpResponse& res) {
  return nlohmann::json::parse(res.body(), nullptr, false);
}

// `request` must hold both "URI" and "sessionid": they are copied so the answer carries the same
// pair as the question.
inline nlohmann::json answer_to(const nlohmann::json& request, nlohmann::json result) {
  return {{"URI", request["URI"]}, {"sessionid", request["sessionid"]}, {"result", result}};
}

inline nlohmann::json announcement(const std::string& key) {
  return {{"URI", "api/v1/" + key + "/capability"},
          {"method", "GET"},
          {"sessionid", kFixed},
          {"result", {{"status", 200}}}};
}

inline nlohmann::json error_envelope(const std::string& text) {
  return {{"URI", "api/v1/common/error"}, {"method", "GET"}, {"sessionid", kFixed}, {"result", text}};
}

// `hub` is captured by reference and must outlive the call. Keep the returned future: its
// destructor waits for the thread, so dropping it makes the call sequential.
inline std::future<HttpResponse> async_call(const HubProcess& hub, http::verb method,
                                            std::string target, std::string body = {}) {
  return std::async(std::launch::async, [&hub, method, target, body] {
    return api_call(hub, method, target, body);
  });
}

inline std::vector<std::string> listed(const HubProcess& hub) {
  return body_of(api_call(hub, http::verb::get, "/api/v1/plugins/list"))["plugins"]
      .get<std::vector<std::string>>();
}

inline bool lists(const HubProcess& hub, const std::string& name) {
  auto names = listed(hub);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A plugin client that has told the hub it serves `names` through the list probe.
inline std::unique_ptr<WsClient> connect_plugin(const HubProcess& hub,
                                                std::vector<std::string> names) {
  auto client = std::make_unique<WsClient>(hub.ws_port());
  client->answer_list(names);
  // Only the first name is awaited, so `names` must not be empty. A timeout marks the test failed
  // but still returns the client.
  EXPECT_TRUE(wait_for([&] { return lists(hub, names.front()); }));
  return client;
}

// A plugin client that has announced `name` the way the agent does.
inline std::unique_ptr<WsClient> announce_plugin(const HubProcess& hub, const std::string& name) {
  auto client = std::make_unique<WsClient>(hub.ws_port());
  client->send(announcement(name));
  EXPECT_TRUE(wait_for([&] { return lists(hub, name); }));
  return client;
}

}  // namespace kestrum::hub::testing
