#include "scheme.h"

#include <gio/gio.h>

#include <array>
#include <utility>

namespace kestrum::console {

namespace {

constexpr const char* kRoot = "/kestrum/ui";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string resource = resource_path_for(webkit_uri_scheme_request_get_path(request));
  GBytes* bytes = resource.empty() ? nullptr
                                   : g_resources_lookup_data(resource.c_str(),
                                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {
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
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(size),
                                   content_type_for(resource));
  g_object_unref(body);
  g_bytes_unref(bytes);
}

}  // namespace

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

const char* content_type_for(const std::string& name) {
  static constexpr std::array<std::pair<const char*, const char*>, 12> kTypes = {{
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},      {".ttf", "font/ttf"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    std::string s(suffix);
    if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
      return type;
  }
  return "application/octet-stream";
}

void register_ui_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace kestrum::console
