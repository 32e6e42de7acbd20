// Serves the UI bundle embedded in the program (GResource under /kestrum/ui)
// at kestrum://app/. The scheme is registered as secure so the page has a
// stable, trustworthy origin ("kestrum://app") that the hub allows.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kestrum::console {

inline constexpr const char* kScheme = "kestrum";
inline constexpr const char* kStartPage = "kestrum://app/index.html";

void register_ui_scheme(WebKitWebContext* context);

/// The resource path for a request path, or empty when it names nothing in the bundle.
std::string resource_path_for(const std::string& request_path);

/// The MIME type the browser needs for a bundled file name.
const char* content_type_for(const std::string& name);

}  // namespace kestrum::console
