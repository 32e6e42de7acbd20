// What the console's web engine leaves out. The window shows one local page;
// everything a browser keeps for many sites, media and 3D only costs memory.
#pragma once

#include <webkit2/webkit2.h>

namespace kestrum::console {

/// One page from one origin: no page caches sized for browsing.
void make_lean(WebKitWebContext* context);

/// No WebGL, media, camera or WebRTC, and CPU drawing: the UI uses none of
/// them, and a GL context alone costs tens of MiB in the web process.
void make_lean(WebKitSettings* settings);

}  // namespace kestrum::console
