// Serves the UI bundle embedded in the program (GResource under /kestrum/ui)
// at kestrum://app/. The scheme is registered as secure so the page has a
// stable, trustworthy origin ("kestrum://app") that the hub allows.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kestrum::console {

inline constexpr const char* kScheme = "kestrum";
inline constexpr const char* kStartPage = "kestrum://app/index.html";
inline constexpr std::uint16_t kDefaultHttpPort = 18911;
inline constexpr std::uint16_t kDefaultWebsocketPort = 18912;

void register_ui_scheme(WebKitWebContext* context);

/// The resource path for a request path, or empty when it names nothing in the bundle.
std::string resource_path_for(const std::string& request_path);

/// The hub's HTTP and WebSocket ports as the page reads them from the interface
/// configuration text; the page's defaults for what it does not name.
std::pair<std::uint16_t, std::uint16_t> hub_ports(const std::string& interface_text);

/// The MIME type the browser needs for a bundled file name.
const char* content_type_for(const std::string& name);

}  // namespace kestrum::console
