// A minimal plugin client for benchmarks and shell tests: serves one plugin name
// (default "echo") and answers every request with its "param" as the result.
// Usage: hub_echo_plugin PORT [NAME]
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace beast = boost::beast;
namespace net = boost::asio;
using nlohmann::json;

// Connects to the loopback port, announces its name with a capability message and then loops,
// answering one message before reading the next. The handshake uses the path "/" and sets no
// Origin, as the hub's router demands of plugin clients. Messages that do not parse to a JSON
// object are skipped without an answer. The buffer is emptied after each message because read
// appends to it. Replies repeat the request's URI and sessionid, and the plugin list request gets
// this one name instead of an echo. A normal close by the hub ends with status 0, other errors
// with 1, a missing port with 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: hub_echo_plugin PORT [NAME]\n";
    return 2;
  }
  const std::string port = argv[1];
  const std::string name = argc > 2 ? argv[2] : "echo";
  try {
    net::io_context ioc;
    net::ip::tcp::resolver resolver(ioc);
    beast::websocket::stream<net::ip::tcp::socket> ws(ioc);
    net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", port));
    ws.handshake("127.0.0.1:" + port, "/");
    ws.text(true);
    ws.write(net::buffer(json{{"URI", "api/v1/" + name + "/capability"},
                              {"method", "GET"},
                              {"sessionid", "1698677526000"},
                              {"result", {{"status", 200}}}}
                             .dump()));
    std::cout << "connected" << std::endl;
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer);
      json request = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      buffer.consume(buffer.size());
      if (!request.is_object()) continue;
      json answer = {{"URI", request.value("URI", "")},
                     {"sessionid", request.value("sessionid", "")}};
      if (answer["URI"] == "api/v1/plugins/list")
        answer["result"] = {{"plugins", {name}}};
      else
        answer["result"] = {{"status", 200}, {"echo", request.value("param", json::object())}};
      ws.write(net::buffer(answer.dump()));
    }
  } catch (const beast::system_error& e) {
    if (e.code() == beast::websocket::error::closed) return 0;
    std::cerr << "hub_echo_plugin: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "hub_echo_plugin: " << e.what() << "\n";
    return 1;
  }
}
