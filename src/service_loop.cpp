#include "service_loop.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "builtin_commands.h"
#include "journal_recorder.h"
#include "log_macros.h"
#include "request_handler.h"

namespace {
constexpr std::size_t kAnnouncementBytes = 10000;
// Sends of one callback result that a live connection may refuse before the
// result is dropped: WebSocket++ refuses some texts for good (invalid UTF-8 in
// a text frame), and one of those must not hold back every later result.
constexpr int kSendAttempts = 3;
}  // namespace

int announce_plugins(utility_client& client, AgentConfig& config) {
  int sent = 0;
  std::vector<char> buffer(kAnnouncementBytes);
  for (auto& [key, plugin] : config.pluginMap) {
    const nlohmann::json request = {
        {"URI", "api/v1/" + key + "/capability"}, {"method", "GET"}, {"sessionid", "1698677526000"}};
    std::fill(buffer.begin(), buffer.end(), '\0');
    GetCapability(request.dump().c_str(), buffer.data(),
                  const_cast<nlohmann::json*>(&plugin.config()), nullptr, buffer.size());
    const std::string answer(buffer.data());
    print_result_trace("szResult: ", answer);
    if (!answer.empty() && !client.send_msg(answer)) ++sent;
  }
  journal_started();
  return sent;
}

void processClientMsg(utility_client& client, AgentConfig& config,
                      kestrum::CallbackResultQueue& queue) {
  using namespace std::chrono_literals;
  client.addMsgHandler([&client, &config] {
    if (auto request = client.take_request()) client.send_msg(handle_request(*request, config));
  });
  bool announced = false;
  // A callback result whose send failed goes out first next time; only
  // refusals by a connection that is still up count towards dropping it.
  std::optional<std::string> pending;
  int refused = 0;
  for (;;) {
    const std::uint64_t seen = client.connection_id();
    if (client.is_connected()) {
      if (!announced) {
        announce_plugins(client, config);
        announced = true;
      }
      if (!pending) {
        pending = queue.try_pop();
        refused = 0;
      }
      if (pending) {
        print_result_trace("cbResult: ", *pending);
        if (refused == 0) record_callback(*pending);
        if (!client.send_msg(*pending)) {
          pending.reset();
        } else if (client.is_connected() && ++refused >= kSendAttempts) {
          KLOG_ERROR("[Agent] Dropped a callback result of %zu bytes, refused %d times",
                          pending->size(), refused);
          pending.reset();
        }
      }
    } else {
      while (client.is_closing()) std::this_thread::sleep_for(1000ms);
      announced = false;
      KLOG_INFO("[Agent] Try reconnect...");
      client.connect();
    }
    // A new connection is announced at once: the hub lists no plugin before that.
    client.wait_for_open_after(seen, 1000ms);
  }
}
