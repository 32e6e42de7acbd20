// kestrum-hub: the broker between the console (HTTP) and the plugin clients
// (WebSocket). Started with no arguments from <root>/hub/.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "handed_sockets.h"
#include "hub.h"
#include "token.h"

using namespace kestrum::hub;

namespace {
// Every waiting console request holds a connection; allow as many as the system does.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}
}  // namespace

int main() {
  raise_descriptor_limit();
  std::vector<std::string> notes;
  Settings settings;
  try {
    settings = load_settings(root_of_executable(), notes);
  } catch (const std::exception& e) {
    Hub::log(std::string("cannot find the install root: ") + e.what());
    return 1;
  }
  for (const auto& note : notes) Hub::log(note);

  // A launcher keeps one token for its lifetime (it says so with
  // KESTRUM_HUB_KEEP_TOKEN=1), so the tabs and the console window it serves
  // still hold a valid token after this hub is restarted.
  std::string token;
  const char* keep = std::getenv("KESTRUM_HUB_KEEP_TOKEN");
  if (keep && std::string_view(keep) == "1") token = read_kept_token(settings.token_file());
  try {
    if (token.empty()) {
      token = random_hex(32);
      write_token(settings.token_file(), token);
    }
  } catch (const std::exception& e) {
    Hub::log(std::string("cannot write the access token: ") + e.what());
    return 1;
  }

  boost::asio::io_context ioc{1};
  Hub hub(ioc, settings, token);
  try {
    hub.listen(take_handed_sockets(settings.http_port, settings.websocket_port));
  } catch (const std::exception& e) {
    Hub::log(std::string("cannot listen: ") + e.what());
    return 1;
  }
  std::cout << "kestrum-hub: http 127.0.0.1:" << hub.http_port() << " websocket 127.0.0.1:"
            << hub.websocket_port() << std::endl;

  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) { ioc.stop(); });
  ioc.run();
  Hub::log("stopped");
  return 0;
}
