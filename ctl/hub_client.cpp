#include "hub_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "failure.h"
#include "kestrum/json_depth.h"
#include "kestrum/socket_owner.h"

namespace kestrum::ctl {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

namespace {
// Percent-encodes each byte outside letters, digits and "-_.~", so a slash inside a part cannot
// split the path: "a/b" becomes "a%2Fb", where 0x2F gives the digits 2 and F. The bytes are read
// as unsigned char because a negative value would be invalid for isalnum and as an index into hex.
std::string encode_segment(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string message_of(const nlohmann::json& body, const std::string& fallback) {
  if (body.is_object() && body.contains("message") && body["message"].is_string())
    return body["message"].get<std::string>();
  return fallback;
}
}  // namespace

void HubClient::check_listener(const asio::ip::tcp::socket& socket, const std::string& where) const {
  // The accepted end belongs to whoever opened the listening socket. Any user
  // may take the port of a hub that is not running; the token never goes there.
  beast::error_code local_ec, remote_ec;
  const auto local = socket.local_endpoint(local_ec), remote = socket.remote_endpoint(remote_ec);
  const auto owner = local_ec || remote_ec ? std::nullopt : socket_owner(local, remote);
  if (owner && (*owner == 0 || *owner == address_.suite_uid)) return;
  throw Failure(Exit::access, "access refused: the program listening on " + where + " runs as " +
                                  (owner ? "uid " + std::to_string(*owner) : std::string("an unknown user")) +
                                  ", not as the suite's user; no token was sent");
}

HubClient::HubClient(HubAddress address, std::optional<std::chrono::seconds> timeout)
    : address_(std::move(address)),
      timeout_(timeout.value_or(std::chrono::seconds(address_.request_timeout_seconds + 5))) {}

std::string HubClient::api_path(std::initializer_list<std::string> parts) {
  std::string path = "/api/v1";
  for (const auto& part : parts) path += "/" + encode_segment(part);
  return path;
}

nlohmann::json HubClient::call(const std::string& path, const std::optional<nlohmann::json>& body) {
  // Asynchronous calls: only they end at the stream's expiry (blocking ones
  // ignore it and would wait for a silent hub forever).
  asio::io_context io;
  beast::tcp_stream stream(io);
  const asio::ip::tcp::endpoint hub(asio::ip::make_address_v4("127.0.0.1"), address_.port);
  const std::string where = "127.0.0.1:" + std::to_string(address_.port);
  beast::error_code ec;
  stream.expires_after(std::min<std::chrono::seconds>(timeout_, std::chrono::seconds(5)));
  stream.async_connect(hub, [&](beast::error_code e) { ec = e; });
  io.run();
  if (ec == beast::error::timeout)
    throw Failure(Exit::hub_down, "hub not running: " + where + " does not accept connections");
  if (ec) throw Failure(Exit::hub_down, "hub not running: nothing answers on " + where + " (" + ec.message() + ")");
  check_listener(stream.socket(), where);

  http::request<http::string_body> request{body ? http::verb::post : http::verb::get, path, 11};
  request.set(http::field::host, where);
  request.set("X-Kestrum-Token", address_.token);
  request.set("X-Kestrum-Client", client_);
  request.set(http::field::user_agent, "kestrumctl");
  if (body) {
    request.set(http::field::content_type, "application/json");
    request.body() = body->dump();
  }
  request.prepare_payload();

  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  stream.expires_after(timeout_);
  http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
    ec = e;
    if (!ec) http::async_read(stream, buffer, response, [&](beast::error_code e2, std::size_t) { ec = e2; });
  });
  io.restart();
  io.run();
  if (ec == beast::error::timeout)
    throw Failure(Exit::refused, "no answer from the hub within " + std::to_string(timeout_.count()) +
                                     " s (see --timeout)");
  if (ec) throw Failure(Exit::hub_down, "hub not running: the connection to " + where + " failed (" + ec.message() + ")");
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);

  nlohmann::json answer = kestrum::parse_outside_json(response.body());
  const unsigned status = response.result_int();
  if (status == 401 || status == 403)
    throw Failure(Exit::access, "access refused: the hub does not accept this request (" +
                                    message_of(answer, std::to_string(status)) + ")");
  if (status != 200)
    throw Failure(Exit::refused, "refused: " + message_of(answer, "the hub answered " + std::to_string(status)));
  if (answer.is_discarded()) throw Failure(Exit::refused, "refused: the hub's answer is not JSON");
  return answer;
}

std::string result_error(const nlohmann::json& result) {
  // A result that is not an object, such as a list or a string, has no status to test and counts
  // as success.
  if (!result.is_object()) return {};
  if (!result.contains("status") || !result["status"].is_number_integer()) {
    // genplug's refusals carry only an "error" word.
    if (result.contains("error") && result["error"].is_string()) return result["error"].get<std::string>();
    return {};
  }
  const int status = result["status"].get<int>();
  if (status == 200 || status == 202) return {};
  // The first key with nonempty text wins: {"status": 500, "errmsg": "", "message": "busy"} gives
  // "busy (status 500)".
  for (const char* key : {"errmsg", "errMsg", "message", "error"})
    if (result.contains(key) && result[key].is_string() && !result[key].get<std::string>().empty())
      return result[key].get<std::string>() + " (status " + std::to_string(status) + ")";
  return "status " + std::to_string(status);
}

nlohmann::json HubClient::result(const std::string& path, const std::optional<nlohmann::json>& body) {
  nlohmann::json answer = call(path, body);
  if (!answer.is_object() || !answer.contains("result"))
    throw Failure(Exit::refused, "refused: the answer carries no result");
  nlohmann::json result = answer["result"];
  if (auto error = result_error(result); !error.empty()) throw Failure(Exit::refused, "refused by the device: " + error);
  return result;
}

}  // namespace kestrum::ctl
