#include "envelope.h"
#include "kestrum/json_depth.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kestrum::genplug {
namespace {

std::string lower(std::string s) {
  // The unsigned char matters: std::tolower is undefined for negative values, which bytes above
  // 127 become where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Takes member `key` of `value` as a string into `out`; a wrong type is an error.
bool take_string(const std::string& key, const nlohmann::json& value, std::string& out, std::string& error) {
  // Null counts as absent: the field keeps its default and decoding goes on.
  if (value.is_null()) return true;
  if (!value.is_string()) {
    error = fmt::format("json: cannot unmarshal {} into field {} of type string", value.type_name(), key);
    return false;
  }
  out = value.get<std::string>();
  return true;
}

}  // namespace

std::optional<WsIntRequest> decode_request(const std::string& text, std::string& error) {
  nlohmann::json doc = kestrum::parse_outside_json(text);
  if (doc.is_discarded()) {
    error = "invalid JSON";
    return std::nullopt;
  }
  if (!doc.is_object()) {
    error = fmt::format("json: cannot unmarshal {} into a request", doc.type_name());
    return std::nullopt;
  }
  WsIntRequest req;
  for (const auto& [key, value] : doc.items()) {
    std::string k = lower(key);
    bool ok = true;
    if (k == "uri") ok = take_string("URI", value, req.Uri, error);
    else if (k == "method") ok = take_string("method", value, req.Method, error);
    else if (k == "sessionid") ok = take_string("sessionid", value, req.SessionID, error);
    else if (k == "param") {
      if (!value.is_null() && !value.is_object()) {
        error = fmt::format("json: cannot unmarshal {} into field param of type map", value.type_name());
        ok = false;
      } else {
        req.Param = value;
      }
    }
    if (!ok) return std::nullopt;
  }
  return req;
}

std::string encode_response(const WsIntResponse& response) {
  // The ordered type keeps the members as inserted: URI, sessionid, result. Plain json would sort
  // them.
  nlohmann::ordered_json out;
  out["URI"] = response.Uri;
  if (!response.SessionID.empty()) out["sessionid"] = response.SessionID;
  out["result"] = response.Result;
  // Replacement keeps a reply flowing even when a request carried broken UTF-8.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string describe(const WsIntResponse& response) {
  // Doubled braces print as one, giving for example {/a s1 {"x":1}}.
  return fmt::format("{{{} {} {}}}", response.Uri, response.SessionID,
                     response.Result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace kestrum::genplug
