// One HTTP request at a time to the hub's API on loopback, with the token.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hub_address.h"

namespace kestrum::ctl {

class HubClient {
 public:
  /// Each request may take `timeout`; by default the hub's own request time
  /// budget and 5 s more, so the hub's 504 arrives before this side gives up.
  explicit HubClient(HubAddress address, std::optional<std::chrono::seconds> timeout = std::nullopt);

  /// GET (no body) or POST (with a body) of `path` (from "/api/"), the answer's
  /// JSON body. Throws Failure: `hub_down` when nothing answers, `access` when
  /// the hub refuses the token, `refused` for any other error answer.
  nlohmann::json call(const std::string& path, const std::optional<nlohmann::json>& body = std::nullopt);

  /// A plugin request: the "result" of the answer envelope. A result whose
  /// "status" is an error (not 200 or 202) throws Failure `refused`.
  nlohmann::json result(const std::string& path, const std::optional<nlohmann::json>& body = std::nullopt);

  /// "/api/v1/" + each part, each part encoded as one path segment.
  static std::string api_path(std::initializer_list<std::string> parts);

  /// The name the change journal records for this caller (X-Kestrum-Client).
  void set_client(std::string name) { client_ = std::move(name); }

 private:
  /// Throws Failure `access` unless root or the suite's user listens at the other end.
  void check_listener(const boost::asio::ip::tcp::socket& socket, const std::string& where) const;

  HubAddress address_;
  std::string client_ = "kestrumctl";
  std::chrono::seconds timeout_;
};

/// The error text of a result, or empty when it is a success (200 or 202, or no status).
std::string result_error(const nlohmann::json& result);

}  // namespace kestrum::ctl
