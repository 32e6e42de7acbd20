// Fuzz target for the console-request-to-envelope path and answer matching.
// The input is a script, one operation per line:
//   A<c>            plugin client <c> connects      D<c>  it disconnects
//   F<target> <body>  a console request             E<n>  request n times out
//   M<c><text>      client <c> sends <text>
// Whatever happens, every console request must get exactly one reply.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "broker.h"
#include "envelope.h"

using namespace kestrum::hub;

namespace {
void require(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  Broker broker("fz");
  std::vector<std::shared_ptr<int>> replies;  // replies received per console request
  std::vector<std::string> sessionids;
  std::vector<std::string> sent;               // last envelope per request, checked below
  std::vector<Broker::ConnId> connected;

  while (!script.empty()) {
    std::string_view line = script.substr(0, script.find('\n'));
    script.remove_prefix(std::min(script.size(), line.size() + 1));
    if (line.empty()) continue;
    char op = line[0];
    std::string_view arg = line.substr(1);
    Broker::ConnId conn = arg.empty() ? 0 : static_cast<unsigned char>(arg[0]) % 4;
    switch (op) {
      case 'A':
        broker.attach(conn, [&sent](std::string text) {
          auto envelope = nlohmann::json::parse(text, nullptr, false);
          require(envelope.is_object() && envelope["URI"].is_string() &&
                  envelope["sessionid"].is_string());
          sent.push_back(std::move(text));
        });
        connected.push_back(conn);
        break;
      case 'D':
        broker.detach(conn);
        break;
      case 'M':
        broker.on_message(conn, arg.empty() ? arg : arg.substr(1));
        break;
      case 'E':
        if (!sessionids.empty()) broker.expire(sessionids[conn % sessionids.size()]);
        break;
      case 'F': {
        std::string_view target = arg.substr(0, arg.find(' '));
        std::string_view body = target.size() < arg.size() ? arg.substr(target.size() + 1) : "";
        auto api = parse_api_target(target);
        if (!api) break;
        std::optional<nlohmann::json> param;
        try {
          param = parse_param(body);
        } catch (const BadBody&) {
          break;
        }
        auto count = std::make_shared<int>(0);
        replies.push_back(count);
        auto id = broker.forward(api->plugin, api->uri, "POST", param,
                                 [count](int status, std::string reply_body) {
                                   require(++*count == 1);
                                   require(status >= 200 && status < 600 && !reply_body.empty());
                                 });
        if (id) sessionids.push_back(*id);
        break;
      }
      default:
        break;
    }
  }
  for (Broker::ConnId conn : connected) broker.detach(conn);
  require(broker.waiting() == 0);
  for (const auto& count : replies) require(*count == 1);
  return 0;
}
