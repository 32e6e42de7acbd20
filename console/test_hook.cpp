/*
 * Answers the program's dialogs by itself when an environment setting asks for it. A repeating
 * timer scans the open top-level windows and sends the chosen response to each visible dialog.
 * Without the setting no timer is started.
 */
#include "test_hook.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrum::console {

namespace {

struct Answerer {
  GtkWidget* main_window;
  gint response;
};

gboolean answer_open_dialogs(gpointer data) {
  auto* answerer = static_cast<Answerer*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    // Skips the main window, windows that are not dialogs, and dialogs not yet on screen; a later
    // tick picks those up.
    if (widget == answerer->main_window || !GTK_IS_DIALOG(widget) ||
        !gtk_widget_get_mapped(widget))
      continue;
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    std::fprintf(stderr, "test: dialog \"%s\"\n", title ? title : "");
    gtk_dialog_response(GTK_DIALOG(widget), answerer->response);
  }
  g_list_free(windows);
  // Continuing keeps the timer alive for later dialogs, so the Answerer it points to must stay
  // allocated.
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool install_test_answers(GtkWidget* main_window) {
  const char* setting = std::getenv("KESTRUM_CONSOLE_TEST_ANSWER");
  if (!setting || !*setting) return false;
  std::string answer = setting;
  gint response = answer == "yes"  ? GTK_RESPONSE_YES
                  : answer == "no" ? GTK_RESPONSE_NO
                                   : GTK_RESPONSE_CANCEL;
  g_timeout_add(100, answer_open_dialogs, new Answerer{main_window, response});
  return true;
}

}  // namespace kestrum::console
