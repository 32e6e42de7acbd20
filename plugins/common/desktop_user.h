// The desktop user: whose session the "as the desktop user" scripts act in.
//
// A launcher that knows the user (the session launcher, started by that user
// through pkexec or sudo) passes it in SUDO_USER and it stays fixed. Without
// one (the service) the user is the one logind shows on seat0 at the moment of
// asking, so log-outs and log-ins are followed: the active session first, a
// graphical one before a text console, and never a greeter or a closing session.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrum {

/// Thrown where a desktop-user script would run while no one is logged in.
/// Handlers answer it as 503 with its message.
struct NoDesktopUser : std::runtime_error {
  NoDesktopUser() : std::runtime_error("No desktop user is logged in on this device") {}
};

/// One logind session as `loginctl show-session` describes it.
struct LoginSession {
  std::string name, seat, type, klass, state;  // klass: logind's "Class"
};

/// The user of the best seat0 session in `sessions`, or nullopt.
std::optional<std::string> pick_desktop_user(const std::vector<LoginSession>& sessions);

/// The desktop user now: SUDO_USER given at start (when not root), else
/// logind's, asked once per request (see desktop_user_new_request) and again
/// when the last answer is a second old.
std::optional<std::string> desktop_user();

/// A new request begins: the next desktop_user() asks logind afresh, so each
/// request sees the log-ins and log-outs made before it.
void desktop_user_new_request();

/// What a listing says about the items it left out for want of a desktop user:
/// "No desktop user is logged in on this device; left out: a, b".
std::string left_out_message(const std::vector<std::string>& items);

/// The desktop user, or NoDesktopUser.
std::string require_desktop_user();

/// Whether `command` runs something as the desktop user: it begins with
/// "sudo -u $SUDO_USER " (bare or double-quoted).
bool needs_desktop_user(const std::string& command);

}  // namespace kestrum
