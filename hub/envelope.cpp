#include "envelope.h"

#include "kestrum/json_depth.h"

namespace kestrum::hub {

namespace {
constexpr std::string_view kApiPrefix = "/api/v1/";

std::string_view string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  // The view points into the JSON value, so it must not outlive object.
  return it->get_ref<const std::string&>();
}
}  // namespace

std::optional<ApiTarget> parse_api_target(std::string_view target) {
  if (target.substr(0, kApiPrefix.size()) != kApiPrefix) return std::nullopt;
  ApiTarget out;
  out.uri = std::string(target.substr(1));
  std::string_view rest = target.substr(kApiPrefix.size());
  // "/api/v1/demo/list?x=1" gives plugin "demo" and uri "api/v1/demo/list?x=1". A bare "/api/v1/"
  // gives an empty plugin, which valid_plugin_name keeps out of the registry.
  rest = rest.substr(0, rest.find_first_of("/?"));
  out.plugin = std::string(rest);
  return out;
}

std::optional<nlohmann::json> parse_param(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  if (json_too_deep(body))
    throw BadBody{"JSON body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
  auto param = nlohmann::json::parse(body, nullptr, false);
  if (param.is_discarded()) throw BadBody{"malformed JSON body"};
  if (!param.is_object()) throw BadBody{"JSON body must be an object"};
  return param;
}

std::string request_envelope(std::string_view uri, std::string_view method,
                             std::string_view sessionid, std::optional<nlohmann::json> param,
                             std::optional<nlohmann::json> client) {
  nlohmann::json envelope = {{"URI", uri}, {"method", method}, {"sessionid", sessionid}};
  if (param) envelope["param"] = std::move(*param);
  if (client) envelope["client"] = std::move(*client);
  // Bad UTF-8 from a request must not throw mid-way; replace it instead.
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PluginMessage classify(std::string_view text) {
  PluginMessage msg;
  // Too deep is treated as unreadable: the hub would have to write it out again.
  if (json_too_deep(text)) return msg;
  msg.body = nlohmann::json::parse(text, nullptr, false);
  if (msg.body.is_discarded() || !msg.body.is_object()) {
    msg.body = nullptr;
    return msg;
  }
  msg.sessionid = std::string(string_member(msg.body, "sessionid"));
  msg.kind = PluginMessage::Kind::answer;
  if (msg.sessionid != kFixedSessionId) return msg;

  std::string_view uri = string_member(msg.body, "URI");
  if (uri == kErrorUri) {
    msg.kind = PluginMessage::Kind::error;
    auto it = msg.body.find("result");
    msg.error_text = it != msg.body.end() && it->is_string() ? it->get<std::string>()
                                                             : std::string("plugin error");
    return msg;
  }
  // "api/v1/<key>/capability"
  constexpr std::string_view head = "api/v1/", tail = "/capability";
  if (uri.size() > head.size() + tail.size() && uri.substr(0, head.size()) == head &&
      uri.substr(uri.size() - tail.size()) == tail) {
    std::string_view key = uri.substr(head.size(), uri.size() - head.size() - tail.size());
    if (valid_plugin_name(key)) {
      msg.kind = PluginMessage::Kind::announcement;
      msg.plugin = std::string(key);
    }
  }
  return msg;
}

std::vector<std::string> listed_plugins(const nlohmann::json& answer) {
  std::vector<std::string> names;
  if (!answer.is_object()) return names;
  auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return names;
  auto plugins = result->find("plugins");
  if (plugins == result->end() || !plugins->is_array()) return names;
  // Unusable entries are skipped one by one, so a bad name does not cost the others. Duplicates
  // stay in; the broker's serve drops them.
  for (const auto& name : *plugins)
    if (name.is_string() && valid_plugin_name(name.get_ref<const std::string&>()))
      names.push_back(name.get<std::string>());
  return names;
}

bool valid_plugin_name(std::string_view name) {
  // A name is a path element of console requests; dot segments are not names.
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  // "/" and "?" are where parse_api_target cuts, so a name containing them could never be
  // requested. The cast keeps bytes from 0x80 up from counting as negative, and so as control
  // characters, where char is signed.
  for (char c : name)
    if (c == '/' || c == '?' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

std::string error_body(std::string_view message) {
  return nlohmann::json{{"message", message}}.dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrum::hub
