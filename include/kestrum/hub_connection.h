// What the hub's WebSocket clients (the agent, genplug) do with each new
// connection before a single WebSocket byte is sent on it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <websocketpp/client.hpp>

#include "kestrum/socket_owner.h"

namespace kestrum {

// Installs the check on `client` (a WebSocket++ Asio client). Every connection
// sends without delay (no Nagle) and is closed on exec, so no script or job the client starts holds it (a job that
// outlives the client would keep the hub from seeing it end). A server whose
// socket another user owns is not our hub, whatever port it took: the
// connection is shut before the handshake, so it learns nothing and can ask
// nothing, and the attempt fails as an unreachable hub would. `log` receives
// the reason a connection was given up.
template <typename Client>
void guard_hub_connections(Client& client, std::function<void(const std::string&)> log) {
  client.set_tcp_post_init_handler([&client, log](websocketpp::connection_hdl hdl) {
    websocketpp::lib::error_code ec;
    auto con = client.get_con_from_hdl(hdl, ec);
    if (ec) return;
    auto& socket = con->get_raw_socket();
    if (::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
      log("cannot mark the hub connection close-on-exec");
    // Answers are small and several may be under way: Nagle would hold each
    // one back until the previous is acknowledged.
    boost::system::error_code delay_ec;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), delay_ec);

    boost::system::error_code local_ec, remote_ec;
    const auto local = socket.local_endpoint(local_ec), remote = socket.remote_endpoint(remote_ec);
    const auto owner = local_ec || remote_ec ? std::nullopt : socket_owner(local, remote);
    if (owner && *owner == ::geteuid()) return;
    log("refused the server at " + (remote_ec ? std::string("an unknown address") :
                                    remote.address().to_string() + ":" + std::to_string(remote.port())) +
        ": its socket belongs to " + (owner ? "uid " + std::to_string(*owner) : std::string("an unknown user")) +
        ", not to uid " + std::to_string(::geteuid()));
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, local_ec);
  });
}

}  // namespace kestrum
