/*
 * Puts one web view in a GTK window, keeps it on the origin of its start address, and runs the
 * native file chooser and the close question. The constructor builds the widgets and connects the
 * signals, but show() is what loads the page. The close button and request_close() go through
 * on_delete and its question, while quit() destroys the window directly. Either way on_destroy
 * runs the app's shutdown before it ends the GTK main loop.
 */
#include "window.h"

#include <cstdio>

#include "lean_web.h"
#include "scheme.h"

namespace kestrum::console {

namespace {

// The origin ("scheme://host[:port]") of an address; empty when it has none.
std::string origin_of(const std::string& uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string::npos) return uri.substr(0, uri.find(':') + 1);
  auto host_end = uri.find('/', scheme_end + 3);
  return uri.substr(0, host_end);
}

struct Filter {
  const char* name;
  const char* pattern;
  const char* folder;
};

// A null pattern means that choose() adds no filter, and a null folder leaves the starting folder
// to GTK.
Filter filter_for(DialogKind kind) {
  switch (kind) {
    case DialogKind::json: return {"JSON (*.json)", "*.json", "/home"};
    case DialogKind::image: return {"Image(*.bmp)", "*.bmp*", nullptr};
    case DialogKind::all_files: return {"All Files", "*", "/home"};
    case DialogKind::wim: return {"WIM (*.wim)", "*.wim", "C:\\"};
    case DialogKind::exe: return {"EXE (*.exe)", "*.exe", "C:\\"};
    case DialogKind::folder: return {nullptr, nullptr, "C:\\"};
  }
  return {};
}

}  // namespace

// allowed_origin_ is computed from the member start_uri_, since the parameter has been moved from
// by then; this relies on start_uri_ being declared first in the class. The signal handlers get a
// raw pointer to this object, so it must outlive the widgets.
Window::Window(App& app, std::string start_uri)
    : app_(app), start_uri_(std::move(start_uri)), allowed_origin_(origin_of(start_uri_)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Kestrum");
  gtk_window_set_default_size(GTK_WINDOW(window_), 960, 680);
  GdkGeometry limits{};
  limits.min_width = 900;
  limits.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  make_lean(webkit_web_view_get_settings(view_));
  GdkRGBA background{27 / 255.0, 38 / 255.0, 54 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

void Window::show() {
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  gtk_widget_show_all(window_);
}

bool Window::allowed(const char* uri) const {
  return uri && (origin_of(uri) == allowed_origin_ || std::string(uri) == "about:blank");
}

// The bridge gives the page native powers, so the view never leaves the page's
// own origin; links elsewhere belong in the system browser (OpenBrowser).
gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  // Only these two decision types carry a navigation action, so the cast below depends on this
  // check. FALSE leaves the rest to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A request for a new window is dropped whatever its address, even one on the page's own origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      !static_cast<Window*>(self)->allowed(webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<Window*>(self);
  if (window->closing_) return FALSE;
  // TRUE stops the close, so the answer is inverted: Yes returns FALSE and GTK goes on to destroy
  // the window.
  return window->confirm_close() ? FALSE : TRUE;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  static_cast<Window*>(self)->app_.shutdown();
  gtk_main_quit();
}

bool Window::confirm_close() {
  app_.log("beforeClose", "ClickCLOSE");
  CloseQuestion question = close_question(app_.translation());
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s",
                                             std::string(question.text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(question.title).c_str());
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Dismissing the dialog gives neither Yes nor No; it is logged as an empty result and the window
  // stays open.
  const char* answer = response == GTK_RESPONSE_YES  ? "Yes"
                       : response == GTK_RESPONSE_NO ? "No"
                                                     : "";
  app_.log("beforeClose", std::string("Dialog result: ") + answer);
  return response == GTK_RESPONSE_YES;
}

void Window::request_close() { gtk_window_close(GTK_WINDOW(window_)); }

void Window::quit() {
  closing_ = true;
  gtk_widget_destroy(window_);
}

std::string Window::choose(DialogKind kind) {
  Filter filter = filter_for(kind);
  bool folder = kind == DialogKind::folder;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      std::string(dialog_title(kind, app_.translation())).c_str(), GTK_WINDOW(window_),
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_show_hidden(files, FALSE);
  gtk_file_chooser_set_select_multiple(files, FALSE);
  if (filter.pattern) {
    GtkFileFilter* only = gtk_file_filter_new();
    gtk_file_filter_set_name(only, filter.name);
    gtk_file_filter_add_pattern(only, filter.pattern);
    gtk_file_chooser_add_filter(files, only);
  }
  std::string result;
  // A starting folder that does not exist is skipped and the dialog still opens. One that exists
  // but is rejected by the chooser gives an error text such as "err cannot open /home!" and no
  // dialog.
  if (filter.folder && g_file_test(filter.folder, G_FILE_TEST_IS_DIR) &&
      !gtk_file_chooser_set_current_folder(files, filter.folder)) {
    result = std::string("err cannot open ") + filter.folder + "!";
  } else if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(files)) {
      result = path;
      g_free(path);
    }
  }
  g_object_unref(chooser);
  return result;
}

}  // namespace kestrum::console
