// What the hub answers to each console HTTP request, and which WebSocket
// upgrades it accepts on which port.
#pragma once

#include <functional>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include "hub.h"

namespace kestrum::hub {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
// A UI file is sent from the file itself; HEAD sends its head alone.
using FileResponse = boost::beast::http::response<boost::beast::http::file_body>;
using HeadResponse = boost::beast::http::response<boost::beast::http::empty_body>;
using AnyResponse = std::variant<Response, FileResponse, HeadResponse>;
using Respond = std::function<void(AnyResponse)>;

// Where a request arrived.
struct Arrival {
  PortKind kind;
  boost::asio::ip::tcp::endpoint local;
  boost::asio::ip::tcp::endpoint peer;
};

// Answers `request` through `respond`, exactly once, now or later.
void route(Hub& hub, const Request& request, const Arrival& arrival, Respond respond);

enum class Upgrade { plugin, event };
// The kind of WebSocket to open for an upgrade request, or the refusal to send.
std::variant<Upgrade, Response> route_upgrade(Hub& hub, const Request& request,
                                              const Arrival& arrival);

// A JSON answer the hub gives itself: {"message": text} for errors.
Response json_response(const Request& request, boost::beast::http::status status,
                       std::string body);

}  // namespace kestrum::hub
