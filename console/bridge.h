// The page's way to the host: `window.kestrum.call(method, ...args)` returns a
// Promise of the bound method's result, `window.kestrum.emit(event, ...values)`
// delivers page events, `window.kestrum.quit()` ends the program. Messages and
// replies are JSON texts, so any text round-trips unchanged.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

#include <string>

#include "window.h"

namespace kestrum::console {

/// What one call gives back: a value, or an error text for the page's rejection.
struct Reply {
  nlohmann::json value;
  std::string error;
};

class Bridge {
 public:
  explicit Bridge(Window& window);

  /// Adds the page-side script and the message handler to the window's view.
  void install();

  /// Handles one message text from the page; `done` receives the reply (now,
  /// or later for operations that wait for a child process).
  void handle(const std::string& message, std::function<void(const Reply&)> done);

 private:
  Reply call(const std::string& method, const nlohmann::json& args);
  void on_event(const std::string& name, const nlohmann::json& values);

  Window& window_;
};

}  // namespace kestrum::console
