// The Kestrum window: a GTK window holding one web view that shows the embedded
// UI (or, for development, the page named by $KESTRUM_CONSOLE_URL). Owns the
// native dialogs and the close question.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app.h"
#include "texts.h"

namespace kestrum::console {

class Window {
 public:
  Window(App& app, std::string start_uri);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void show();
  WebKitWebView* view() const { return view_; }
  App& app() { return app_; }

  /// Runs a file (or folder) chooser; the chosen path, "" on cancel, "err %s!" on failure.
  std::string choose(DialogKind kind);
  /// Closes the window as the close button does (with the question).
  void request_close();
  /// Ends without the question but with the shutdown hook (the page's own quit).
  void quit();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                   WebKitPolicyDecisionType, gpointer self);
  bool confirm_close();
  bool allowed(const char* uri) const;

  App& app_;
  std::string start_uri_;
  std::string allowed_origin_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closing_ = false;
};

}  // namespace kestrum::console
