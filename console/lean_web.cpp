/*
 * Switches off WebKitGTK features through two overloads, one for the shared web context and one
 * for the settings of a view. Both just call setters and keep no state.
 */
#include "lean_web.h"

namespace kestrum::console {

void make_lean(WebKitWebContext* context) {
  // The document viewer model is WebKit's smallest cache setting, meant for programs that show
  // local content.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void make_lean(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  // The page is never left, so there is nothing to go back to.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_dns_prefetching(settings, FALSE);
}

}  // namespace kestrum::console
