// The Content-Security-Policy of the console UI wherever it is served (by the
// hub to browsers, by the console window from its own scheme): scripts,
// styles, images and fonts only from where the page came from (images also
// from the page's own data), connections only to the hub's own ports, never
// inside a frame.
#pragma once

#include <cstdint>
#include <string>

namespace kestrum {

inline std::string ui_content_security_policy(std::uint16_t http_port,
                                              std::uint16_t websocket_port) {
  // The page calls the API at 127.0.0.1 and opens the event socket by the name
  // "localhost" (on either port), whichever loopback name it was opened by.
  // Browsers take no IPv6 literal in a source list; a page opened at [::1]
  // reaches its own origin through 'self'.
  const std::string http = std::to_string(http_port), ws = std::to_string(websocket_port);
  std::string connect = "'self'";
  for (const std::string host : {"127.0.0.1", "localhost"})
    connect += " http://" + host + ":" + http + " ws://" + host + ":" + http + " ws://" + host +
               ":" + ws;
  // Pictures the agent reads off the device (the boot logo) arrive as data: addresses.
  return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "font-src 'self'; connect-src " +
         connect + "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace kestrum
