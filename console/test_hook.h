// Test-only: when $KESTRUM_CONSOLE_TEST_ANSWER is "yes", "no" or "cancel", every
// dialog the window opens is answered that way once it shows, and its title is
// printed on standard error as: test: dialog "<title>". Never set on a device.
#pragma once

#include <gtk/gtk.h>

namespace kestrum::console {

/// Starts answering dialogs when the setting is present; returns whether it is.
bool install_test_answers(GtkWidget* main_window);

}  // namespace kestrum::console
