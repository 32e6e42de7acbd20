#include "bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "kestrum/socket_owner.h"
#include "scheme.h"

namespace kestrum::console {

namespace {

using json = nlohmann::json;

constexpr const char* kHandler = "kestrum";

// Runs in every page before its own scripts.
constexpr const char* kPageScript = R"JS((() => {
  if (window.kestrum || !window.webkit || !window.webkit.messageHandlers.kestrum) return;
  const post = (message) => window.webkit.messageHandlers.kestrum.postMessage(JSON.stringify(message));
  const unwrap = (text) => {
    const reply = JSON.parse(text);
    if (reply.error) throw new Error(reply.error);
    return reply.value;
  };
  window.kestrum = Object.freeze({
    call: (method, ...args) => post({ kind: 'call', method, args }).then(unwrap),
    emit: (event, ...values) => { post({ kind: 'event', event, values }); },
    quit: () => { post({ kind: 'quit' }); },
  });
})();)JS";

// A missing or non-string argument becomes an empty string: for args ["a", 5], index 0 gives "a"
// and indexes 1 and 2 give "". The type check matters because get would throw on a number.
std::string text_arg(const json& args, std::size_t i) {
  return i < args.size() && args[i].is_string() ? args[i].get<std::string>() : std::string();
}

const std::map<std::string, DialogKind>& dialogs() {
  static const std::map<std::string, DialogKind> table = {
      {"OpenUbuntuJSONDialog", DialogKind::json}, {"OpenImageDialog", DialogKind::image},
      {"OpenAllFileDialog", DialogKind::all_files}, {"OpenWinWIMDialog", DialogKind::wim},
      {"OpenWinEXEDialog", DialogKind::exe},       {"OpenWinFolderDialog", DialogKind::folder},
  };
  return table;
}

// An unknown method x gives {"error":"unknown method x","value":null}; on success the error key is
// left out, which is what the page's unwrap tests.
void send(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& result) {
  json out = {{"value", result.value}};
  if (!result.error.empty()) out["error"] = result.error;
  // By default dump throws on invalid UTF-8, which file contents or paths may hold; the replace
  // handler substitutes U+FFFD. JSON escapes control characters, so a NUL inside a value cannot
  // cut the C string short.
  std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer self) {
  // A message that is not a string goes on as empty text, which handle answers as malformed.
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // The reply may come long after this handler returns, so the context and the reply object each
  // get a reference here. The callback drops both, so it must run exactly once for each message.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  static_cast<Bridge*>(self)->handle(text ? text : "", [reply, context](const Reply& result) {
    send(reply, context, result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  g_free(text);
  // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
  return TRUE;
}

// The hub's token for the page, which sends it to the two ports the interface
// configuration names: only while root or the suite's user (the token file's
// owner) listens on both. Anyone may take a port of a hub that is not running;
// the page asks again after a refusal, so the token follows once the hub is back.
std::string trusted_token(App& app) {
  struct stat token_file {};
  const uid_t suite = ::stat("../config/hub.token", &token_file) == 0 ? token_file.st_uid : ::geteuid();
  const auto [http_port, websocket_port] = hub_ports(app.ServerConfig());
  for (const std::uint16_t port : {http_port, websocket_port}) {
    const auto owner = loopback_listener_owner(port);
    if (owner && (*owner == 0 || *owner == suite || *owner == ::geteuid())) continue;
    std::cerr << "Error: not handing the hub token to the page: port " << port << " is "
              << (owner ? "held by uid " + std::to_string(*owner) : std::string("not open")) << '\n';
    return {};
  }
  return app.HubToken();
}

}  // namespace

Bridge::Bridge(Window& window) : window_(window) {}

void Bridge::install() {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(window_.view());
  WebKitUserScript* script = webkit_user_script_new(
      kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive without a listener. The
  // signal detail after "::" must stay equal to kHandler.
  g_signal_connect(manager, "script-message-with-reply-received::kestrum", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler,
                                                                         nullptr);
}

// Each path calls done once, either directly or from the idle callback of OpenBrowser. Events and
// quit also get a reply, with a null value.
void Bridge::handle(const std::string& message, std::function<void(const Reply&)> done) {
  json request = json::parse(message, nullptr, false);
  // The object test must come first: with exceptions off, bad JSON parses to a discarded value,
  // and value() throws on anything but an object.
  if (!request.is_object() || !request.value("kind", json()).is_string()) {
    done({nullptr, "malformed message"});
    return;
  }
  const std::string kind = request["kind"];
  json args = request.value("args", json::array());
  // Arguments that are not an array count as none, so text_arg can index them without a type
  // check.
  if (!args.is_array()) args = json::array();
  if (kind == "event") {
    json values = request.value("values", json::array());
    if (request.value("event", json()).is_string() && values.is_array())
      on_event(request["event"], values);
    done({nullptr, ""});
  } else if (kind == "quit") {
    // The reply is sent before quit, while the window and its page still exist.
    done({nullptr, ""});
    window_.quit();
  } else if (kind == "call" && request.value("method", json()).is_string()) {
    const std::string method = request["method"];
    if (method == "OpenBrowser") {
      // Waits for ./run_browser.sh on a worker thread so the window stays live.
      auto* task_done = new std::function<void(const Reply&)>(std::move(done));
      // Copied out of the request, because args is gone once handle returns while the worker may
      // still be running.
      std::string address = text_arg(args, 0);
      App* app = &window_.app();
      std::thread([app, address, task_done] {
        app->OpenBrowser(address);
        // The worker only queues this function; it runs in the main loop's thread, where the
        // WebKit reply may be used.
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
          auto* finish = static_cast<std::function<void(const Reply&)>*>(data);
          (*finish)({nullptr, ""});
          delete finish;
          return G_SOURCE_REMOVE;
        }, task_done, nullptr);
      }).detach();
      return;
    }
    done(call(method, args));
  } else {
    done({nullptr, "malformed message"});
  }
}

Reply Bridge::call(const std::string& method, const json& args) {
  App& app = window_.app();
  if (method == "ServerConfig") return {app.ServerConfig(), ""};
  if (method == "GetVersion") return {app.GetVersion(), ""};
  if (method == "WriteVersion") return {app.WriteVersion(text_arg(args, 0)), ""};
  if (method == "GetUser") return {app.GetUser(), ""};
  if (method == "WritDestopUser") return {app.WritDestopUser(text_arg(args, 0)), ""};
  if (method == "WriteLog") {
    auto error = app.WriteLog(text_arg(args, 0));
    return {nullptr, error.value_or("")};
  }
  if (method == "IsEulaExisted") return {app.IsEulaExisted(), ""};
  if (method == "WriteEula") {
    app.WriteEula();
    return {nullptr, ""};
  }
  if (method == "HubToken") return {trusted_token(app), ""};
  if (method == "Quit") std::exit(0);
  // Test-only: closes the window as its close button would, after this reply.
  if (method == "TestRequestClose" && std::getenv("KESTRUM_CONSOLE_TEST_ANSWER")) {
    g_idle_add([](gpointer w) -> gboolean {
      static_cast<Window*>(w)->request_close();
      return G_SOURCE_REMOVE;
    }, &window_);
    return {nullptr, ""};
  }
  if (auto dialog = dialogs().find(method); dialog != dialogs().end())
    return {window_.choose(dialog->second), ""};
  return {nullptr, "unknown method " + method};
}

// Other event names, and an event without values, are ignored silently. Only the first value is
// used.
void Bridge::on_event(const std::string& name, const json& values) {
  if (name != "sendTranslationSetting" || values.empty()) return;
  if (!values[0].is_string()) {
    std::cerr << "Error: Received data is not a string" << std::endl;
    return;
  }
  window_.app().set_translation(values[0]);
  std::cerr << "Received translation setting: " << values[0].get<std::string>() << std::endl;
}

}  // namespace kestrum::console
