// What the hub's WebSocket clients (the agent, genplug) do with each new
// connection before a single WebSocket byte is sent on it.
#pragma once

#include <fcntl.h>

#include <functional>
#include <string>

#include <websocketpp/client.hpp>

namespace kestrum {

// Installs the check on `client` (a WebSocket++ Asio client). Every connection
// is closed on exec, so no script or job the client starts holds it (a job that
// outlives the client would keep the hub from seeing it end). `log` receives
// the reason a connection was given up.
template <typename Client>
void guard_hub_connections(Client& client, std::function<void(const std::string&)> log) {
  client.set_tcp_post_init_handler([&client, log](websocketpp::connection_hdl hdl) {
    websocketpp::lib::error_code ec;
    auto con = client.get_con_from_hdl(hdl, ec);
    if (ec) return;
    const int fd = con->get_raw_socket().native_handle();
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) log("cannot mark the hub connection close-on-exec");
  });
}

}  // namespace kestrum
