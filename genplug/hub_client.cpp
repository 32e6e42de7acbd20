/*
 * Runs a WebSocket++ client on a thread of its own and hides it behind blocking calls and two
 * callbacks. The constructor starts the event loop before there is a connection; dial() then
 * creates one, hooks up its handlers and waits for the loop to report success or failure. send()
 * and close() act on the stored handle, so they need a successful dial first.
 */
#include "hub_client.h"

#include <future>
#include <thread>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "kestrum/hub_connection.h"
#include "run_log.h"

namespace kestrum::genplug {

using Client = websocketpp::client<websocketpp::config::asio_client>;

struct HubClient::Impl {
  Client client;
  std::thread loop;
  websocketpp::connection_hdl hdl;
  OnMessage on_message;
  OnEnd on_end;
};

HubClient::HubClient(OnMessage on_message, OnEnd on_end) : impl_(std::make_unique<Impl>()) {
  impl_->on_message = std::move(on_message);
  impl_->on_end = std::move(on_end);
  // Standard output carries our JSON log lines; the library stays quiet.
  impl_->client.clear_access_channels(websocketpp::log::alevel::all);
  impl_->client.clear_error_channels(websocketpp::log::elevel::all);
  impl_->client.init_asio();
  guard_hub_connections(impl_->client, [](const std::string& why) { runlog::log(why); });
  // Without this, run() would return at once for lack of work and a later dial would have no loop
  // to serve it.
  impl_->client.start_perpetual();
  impl_->loop = std::thread([this] { impl_->client.run(); });
}

HubClient::~HubClient() {
  impl_->client.stop_perpetual();
  impl_->client.stop();
  // Destroying a joinable thread terminates the process, and the handlers use impl_, so the loop
  // has to end before the members go.
  if (impl_->loop.joinable()) impl_->loop.join();
}

// Blocks until the loop thread fulfils the promise, so a call from one of the callbacks would wait
// on itself forever. The promise is shared because the handlers hold on to it independently of
// this call.
std::string HubClient::dial(const std::string& url) {
  websocketpp::lib::error_code ec;
  Client::connection_ptr con = impl_->client.get_connection(url, ec);
  if (ec) return ec.message();
  auto outcome = std::make_shared<std::promise<std::string>>();
  con->set_open_handler([outcome](websocketpp::connection_hdl) { outcome->set_value(""); });
  con->set_fail_handler([this, outcome](websocketpp::connection_hdl h) {
    auto c = impl_->client.get_con_from_hdl(h);
    std::string why = c->get_ec().message();
    if (c->get_transport_ec()) why += ": " + c->get_transport_ec().message();
    outcome->set_value(why);
  });
  con->set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr msg) {
    impl_->on_message(msg->get_payload());
  });
  con->set_close_handler([this](websocketpp::connection_hdl h) {
    auto c = impl_->client.get_con_from_hdl(h);
    impl_->on_end("websocket: close " + std::to_string(c->get_remote_close_code()) + " " +
                  c->get_remote_close_reason());
  });
  // Stored before connect(), since a message can arrive as soon as the connection opens and its
  // answer needs the handle. Each dial replaces the previous one.
  impl_->hdl = con->get_handle();
  impl_->client.connect(con);
  // A connection that fails before it opens ends in the fail handler; once open,
  // every end (a close message or a broken socket) reaches the close handler.
  return outcome->get_future().get();
}

std::string HubClient::send(const std::string& text) {
  websocketpp::lib::error_code ec;
  impl_->client.send(impl_->hdl, text, websocketpp::frame::opcode::text, ec);
  return ec ? ec.message() : "";
}

std::string HubClient::close() {
  websocketpp::lib::error_code ec;
  impl_->client.close(impl_->hdl, websocketpp::close::status::normal, "", ec);
  return ec ? ec.message() : "";
}

}  // namespace kestrum::genplug
