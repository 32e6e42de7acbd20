// Test and benchmark helpers: a real kestrum-hub process in a temporary install
// root, a scripted plugin client, and plain and concurrent HTTP clients.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace kestrum::hub::testing {

namespace http = boost::beast::http;
using HttpResponse = http::response<http::string_body>;

// The hub binary under test: $KESTRUM_HUB_BIN, else the one from this build.
std::filesystem::path hub_binary();

// A listening socket the test hands to the hub as its parent would.
struct HandedFd {
  int fd;
  std::string name;  // its LISTEN_FDNAMES entry; empty for none
};

// The hub ended instead of listening; what it wrote is in `what()`.
struct HubDidNotStart : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HubProcess {
 public:
  struct Options {
    std::string hub_yaml{};                         // config/hub.yaml, when not empty
    std::map<std::string, std::string> ui_files{};  // files under console/ui/
    std::string interface_yaml{};                   // config/interface.yaml; ports 0 when empty
    int request_timeout_seconds = 0;                // into the default interface.yaml when > 0
    std::vector<HandedFd> handed{};                 // passed as LISTEN_FDS from descriptor 3
    unsigned max_descriptors = 0;                   // RLIMIT_NOFILE (soft and hard) when set
    std::map<std::string, std::string> environment{};  // set last, over the LISTEN_* ones
  };
  HubProcess() : HubProcess(Options{}) {}
  explicit HubProcess(const Options& options);
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t ws_port() const { return ws_port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& root() const { return root_; }
  pid_t pid() const { return pid_; }
  // What the hub wrote to standard error so far.
  std::string log() const;

 private:
  void stop();

  std::filesystem::path root_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;  // kept open so the hub never writes into a closed pipe
  std::uint16_t http_port_ = 0;
  std::uint16_t ws_port_ = 0;
  std::string token_;
};

// A scripted WebSocket client (a plugin client, or the console's event socket):
// connects at construction, then the test sends and receives text messages;
// reading runs on a thread of its own.
class WsClient {
 public:
  explicit WsClient(std::uint16_t port, std::string target = "/",
                        std::map<std::string, std::string> headers = {});
  ~WsClient();
  void send(const std::string& text);
  void send(const nlohmann::json& envelope) { send(envelope.dump()); }
  // The next message, or nothing after `timeout` or when the connection ended.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next message that is not the hub's own plugin-list question.
  nlohmann::json receive_request(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Answers the hub's plugin-list question with `names`.
  void answer_list(const std::vector<std::string>& names);
  void close();
  bool closed();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

struct HttpCall {
  http::verb method = http::verb::get;
  std::string target;
  std::string body;
  std::map<std::string, std::string> headers;  // "Host" overrides the default
};

HttpResponse http_call(std::uint16_t port, const HttpCall& call);
// HttpCall with the hub's token set.
HttpResponse api_call(const HubProcess& hub, http::verb method, const std::string& target,
                      const std::string& body = {});
// Sends raw bytes and returns everything the server sends back until it closes.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

// `connections` keep-alive connections each sending `per_connection` requests in
// a row, all at once; one result per request.
struct LoadResult {
  int status = 0;  // 0 when the request failed at the network level
  std::string body;
  std::chrono::nanoseconds latency{};
};
std::vector<LoadResult> run_load(std::uint16_t port, const HttpCall& call,
                                 std::size_t connections, std::size_t per_connection);

// Waits up to `timeout` for `condition`, checking now and then.
bool wait_for(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace kestrum::hub::testing
