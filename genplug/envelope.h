// genplug's side of the message envelope: requests read with member names
// matched without regard to case, answers written as
// {"URI":...,"sessionid":...,"result":...} and a newline.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrum::genplug {

struct WsIntRequest {
  std::string Uri;
  std::string Method;
  std::string SessionID;
  nlohmann::json Param;  // an object, or null when absent
};

struct WsIntResponse {
  std::string Uri;
  std::string SessionID;  // left out of the text when empty
  nlohmann::ordered_json Result;
};

/// The request in `text`, or nothing with `error` set.
std::optional<WsIntRequest> decode_request(const std::string& text, std::string& error);

/// The answer's text, ending in a newline.
std::string encode_response(const WsIntResponse& response);

/// "{URI sessionid map[...]}" as the log shows the record.
std::string describe(const WsIntResponse& response);

}  // namespace kestrum::genplug
