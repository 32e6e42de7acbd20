// The console: one window that shows the embedded Kestrum UI and offers it the
// native operations of App through the page bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app.h"
#include "bridge.h"
#include "lean_web.h"
#include "scheme.h"
#include "test_hook.h"
#include "window.h"

using namespace kestrum::console;

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Error: cannot open the display\n");
    return 1;
  }
  std::error_code error;
  std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  std::string folder = error ? std::filesystem::current_path().string()
                             : program.parent_path().string();

  App app(BuildInfo{KESTRUM_VERSION, KESTRUM_BUILD_NUMBER, KESTRUM_VERSION_TYPE});
  register_ui_scheme(webkit_web_context_get_default());
  make_lean(webkit_web_context_get_default());

  // Development: show another page (a Vite dev server, a test page) instead.
  const char* page = std::getenv("KESTRUM_CONSOLE_URL");
  Window window(app, page && *page ? page : kStartPage);
  Bridge bridge(window);
  bridge.install();
  window.show();

  try {
    app.startup(folder);
  } catch (const std::exception&) {
    return 1;
  }
  install_test_answers(gtk_widget_get_toplevel(GTK_WIDGET(window.view())));
  gtk_main();
  return 0;
}
