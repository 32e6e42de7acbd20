/*
 * Serves the embedded interface files to WebKit under a custom URI scheme. For each request,
 * on_request turns the path into a resource name, looks up the bytes, picks a content type and
 * attaches a security policy built from the configured hub ports. Unknown or refused paths get a
 * plain 404 answer. The configuration is read again for every file served, so a changed port
 * applies from the next load without a restart.
 */
#include "scheme.h"

#include <gio/gio.h>

#include <kestrum/ui_policy.h>

#include <array>
#include <string>
#include <utility>

namespace kestrum::console {

namespace {

constexpr const char* kRoot = "/kestrum/ui";

// The interface configuration beside the console's folder, or "" without one.
std::string read_interface_config() {
  gchar* text = nullptr;
  // The path is relative to the working directory, so the result depends on where the program was
  // started.
  if (!g_file_get_contents("../config/interface.yaml", &text, nullptr, nullptr)) return {};
  std::string out(text);
  g_free(text);
  return out;
}

// The number after `key` up to the line end or a blank, as the page reads it.
std::uint16_t port_after(const std::string& text, const std::string& key, std::uint16_t fallback) {
  // Takes the first match of the key, which includes the colon and one space. From "http_port:
  // 18920 # 100%" the piece is first "18920 # 100%", then "18920" after the cut at the blank.
  auto at = text.find(key);
  if (at == std::string::npos) return fallback;
  std::string piece = text.substr(at + key.size());
  piece = piece.substr(0, piece.find_first_of("\r\n"));
  piece = piece.substr(0, piece.find(' '));
  // The five-digit limit and the digits-only test keep stoul from throwing. 70000 still passes
  // here and is turned down by the range test below, as is 0.
  if (piece.empty() || piece.size() > 5 || piece.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  unsigned long port = std::stoul(piece);
  return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : fallback;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string resource = resource_path_for(webkit_uri_scheme_request_get_path(request));
  // An empty name means the path was refused, so the lookup is skipped and the 404 branch covers
  // both cases.
  GBytes* bytes = resource.empty() ? nullptr
                                   : g_resources_lookup_data(resource.c_str(),
                                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {
    // Static because the stream reads this memory without copying it and may do so after the
    // function returns. The size minus 1 leaves out the closing NUL.
    static const char kNotFound[] = "404 not found";
    GInputStream* body = g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1,
                                                             nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(body, sizeof kNotFound - 1);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  // The stream holds its own reference to the bytes, so dropping ours at the end does not cut off
  // a body still being sent.
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(resource));
  // The page runs under the same policy as when the hub serves it, for the
  // ports it will read from the interface configuration.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy names the ports the hub is expected on, so it has to follow the same parsing rules
  // and defaults as the page.
  auto [http_port, websocket_port] = hub_ports(read_interface_config());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              ui_content_security_policy(http_port, websocket_port).c_str());
  // The response takes over the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

}  // namespace

// Gives "/kestrum/ui/assets/a.css" for both "/assets/a.css" and "assets/a.css". The slash is added
// before the checks, so a leading dot without one, as in ".hidden", is caught by the "/." search
// too.
std::string resource_path_for(const std::string& request_path) {
  std::string path = request_path.empty() || request_path == "/" ? "/index.html" : request_path;
  if (path.front() != '/') path.insert(path.begin(), '/');
  // The bundle has no parent folders to escape to, but a path with dot
  // segments or NULs is never a bundle file: refuse it outright.
  if (path.find("/.") != std::string::npos || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return {};
  return kRoot + path;
}

std::pair<std::uint16_t, std::uint16_t> hub_ports(const std::string& interface_text) {
  return {port_after(interface_text, "http_port: ", kDefaultHttpPort),
          port_after(interface_text, "websocket_port: ", kDefaultWebsocketPort)};
}

const char* content_type_for(const std::string& name) {
  static constexpr std::array<std::pair<const char*, const char*>, 12> kTypes = {{
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},      {".ttf", "font/ttf"},
  }};
  // Compares only the end of the name and respects case, so "X.JS" falls through to the generic
  // type. No listed suffix is the ending of another, so the order does not matter.
  for (const auto& [suffix, type] : kTypes) {
    std::string s(suffix);
    if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
      return type;
  }
  return "application/octet-stream";
}

// CORS-enabled lets pages of this scheme take part in cross-origin requests, which calls to the
// hub's http address are.
void register_ui_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace kestrum::console
