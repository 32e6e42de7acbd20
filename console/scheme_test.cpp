/*
 * Checks the pure text functions behind the custom scheme: path mapping, content types and port
 * parsing. No web view, resource bundle or configuration file is needed, since the inputs are
 * plain strings.
 */
#include "scheme.h"

#include <gtest/gtest.h>

using namespace kestrum::console;

TEST(Scheme, RequestPathsMapIntoTheBundleOnly) {
  struct {
    const char* request;
    const char* resource;
  } cases[] = {
      {"", "/kestrum/ui/index.html"},
      {"/", "/kestrum/ui/index.html"},
      {"/assets/index-1.js", "/kestrum/ui/assets/index-1.js"},
      {"assets/a.css", "/kestrum/ui/assets/a.css"},
      {"/../etc/passwd", ""},
      {"/assets/../../x", ""},
      {"/.hidden", ""},
      {"/a\\b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resource_path_for(c.request), c.resource) << c.request;
}

// Browsers refuse to run module scripts that lack a JavaScript MIME type, so the .js case matters
// most.
TEST(Scheme, ContentTypesModuleScriptsNeed) {
  EXPECT_STREQ(content_type_for("/kestrum/ui/index.html"), "text/html");
  EXPECT_STREQ(content_type_for("/kestrum/ui/assets/x.js"), "text/javascript");
  EXPECT_STREQ(content_type_for("/kestrum/ui/assets/x.css"), "text/css");
  EXPECT_STREQ(content_type_for("/kestrum/ui/logo.svg"), "image/svg+xml");
  EXPECT_STREQ(content_type_for("/kestrum/ui/blob"), "application/octet-stream");
}

// Each port falls back on its own: the second case reads 18920 but has no websocket entry, so that
// port becomes 18912. In the last case "x" is no number and 70000 is above 65535.
TEST(Scheme, HubPortsAreReadAsThePageReadsThem) {
  struct {
    const char* text;
    std::uint16_t http, websocket;
  } cases[] = {
      {"---\nnetwork:\n    http_port: 18920\n    websocket_port: 18921\n", 18920, 18921},
      {"---\nnetwork:\n    http_port: 18920 # 100%\n", 18920, 18912},
      {"file not found!", 18911, 18912},
      {"", 18911, 18912},
      {"network:\n    http_port: x\n    websocket_port: 70000\n", 18911, 18912},
  };
  for (const auto& c : cases) {
    auto [http, websocket] = hub_ports(c.text);
    EXPECT_EQ(http, c.http) << c.text;
    EXPECT_EQ(websocket, c.websocket) << c.text;
  }
}
