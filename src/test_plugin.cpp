// A feature library built only for the tests. It answers by the last URI
// element, binds to the agent's exported pluginConfig, callbackResultQueue and
// logging calls, and (built with TEST_PLUGIN_NO_REGISTER) can lack an entry point.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "kestrum/host_globals.h"
#include "kestrum/nrvlog.h"
#include "kestrum/plugin_abi.h"

namespace {

std::string received_config;

void answer(const nlohmann::json& request, const nlohmann::json& result, char* buffer) {
  const nlohmann::json envelope = {{"URI", request.value("URI", "")},
                                   {"result", result},
                                   {"sessionid", request.value("sessionid", "")}};
  const std::string text = envelope.dump();
  std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, kestrum::kResultBufferSize));
}

// Pushes `count` callback envelopes after `delay_ms`, as a worker thread does;
// with `unsendable` first one that is not valid UTF-8, which no text frame carries.
void start_callbacks(const nlohmann::json& request, int count, int delay_ms, bool unsendable) {
  std::thread([request, count, delay_ms, unsendable] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (unsendable) callbackResultQueue.push("{\"result\":\"\xff\xfe\"}");
    for (int i = 1; i <= count; ++i) {
      const nlohmann::json envelope = {{"URI", request.value("URI", "")},
                                       {"result", {{"status", 200}, {"step", i}}},
                                       {"sessionid", request.value("sessionid", "")}};
      callbackResultQueue.push(envelope.dump());
    }
  }).detach();
}

}  // namespace

extern "C" {

int Initialize(const char* config, void*, void*) {
  pluginConfig = nlohmann::json::parse(config, nullptr, false);
  // A slow start-up: "initGate" names a file whose appearance ends it.
  if (const std::string gate = pluginConfig.value("initGate", ""); !gate.empty())
    while (::access(gate.c_str(), F_OK) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  received_config = config;
  KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", "[TestPlugin] Initialize %s",
              pluginConfig.value("pluginName", "").c_str());
  return 0;
}

int Uninitialize(const char*) { return 0; }

int DoCommand(const char* request_text, char* result, void*, void*) {
  const auto request = nlohmann::json::parse(request_text, nullptr, false);
  const std::string uri = request.value("URI", "");
  const std::string command = uri.substr(uri.rfind('/') + 1);
  KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", "[TestPlugin] DoCommand %s",
              command.c_str());
  const nlohmann::json param = request.value("param", nlohmann::json::object());
  if (command == "empty") return 0;
  if (command == "throw") throw std::runtime_error("the library failed");
  if (command == "huge") {
    std::memset(result, 'x', kestrum::kResultBufferSize);  // no room left for the zero
    return 0;
  }
  if (command == "slow")  // a state read that takes its time on the agent's network thread
    std::this_thread::sleep_for(std::chrono::milliseconds(param.value("delay_ms", 1000)));
  if (command == "init") {
    answer(request, {{"status", 200}, {"config", received_config}}, result);
  } else if (command == "callback") {
    start_callbacks(request, param.value("count", 1), param.value("delay_ms", 0),
                    param.value("unsendable", false));
    answer(request, {{"status", 202}}, result);
  } else {
    answer(request,
           {{"status", 200}, {"command", command}, {"plugin", pluginConfig.value("pluginName", "")}},
           result);
  }
  return 0;
}

#ifndef TEST_PLUGIN_NO_REGISTER
int RegisterCallback(const char*, void*) { return 0; }
#endif
}
