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

TEST(Scheme, ContentTypesModuleScriptsNeed) {
  EXPECT_STREQ(content_type_for("/kestrum/ui/index.html"), "text/html");
  EXPECT_STREQ(content_type_for("/kestrum/ui/assets/x.js"), "text/javascript");
  EXPECT_STREQ(content_type_for("/kestrum/ui/assets/x.css"), "text/css");
  EXPECT_STREQ(content_type_for("/kestrum/ui/logo.svg"), "image/svg+xml");
  EXPECT_STREQ(content_type_for("/kestrum/ui/blob"), "application/octet-stream");
}
