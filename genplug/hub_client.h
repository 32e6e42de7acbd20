// genplug's WebSocket connection to the hub (WebSocket++ on its own thread).
//
// Messages and the end of the connection are reported through callbacks on
// that thread; send() and close() may be called from any other thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrum::genplug {

class HubClient {
public:
  using OnMessage = std::function<void(std::string)>;
  using OnEnd = std::function<void(std::string)>;  // why reading ended

  HubClient(OnMessage on_message, OnEnd on_end);
  ~HubClient();
  HubClient(const HubClient&) = delete;
  HubClient& operator=(const HubClient&) = delete;

  /// One connection attempt to `url` (every address its host resolves to is
  /// tried). Empty on success, else the error.
  std::string dial(const std::string& url);

  /// Sends one text message. Empty on success, else the error.
  std::string send(const std::string& text);

  /// Sends a close message with code 1000 and no reason. Empty on success.
  std::string close();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrum::genplug
