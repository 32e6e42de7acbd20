#include "desktop_user.h"

#include <gtest/gtest.h>

namespace {

using kestrum::LoginSession;
using kestrum::pick_desktop_user;

TEST(DesktopUser, PicksTheSeatZeroUserLogindShows) {
  const LoginSession greeter{"gdm", "seat0", "wayland", "greeter", "active"};
  const LoginSession gui{"kestrel", "seat0", "wayland", "user", "active"};
  const LoginSession text{"ops", "seat0", "tty", "user", "active"};
  const LoginSession background_gui{"anna", "seat0", "x11", "user", "online"};
  const LoginSession remote{"remote", "", "tty", "user", "active"};
  const LoginSession closing{"gone", "seat0", "x11", "user", "closing"};
  const LoginSession root{"root", "seat0", "tty", "user", "active"};
  struct Case {
    const char* what;
    std::vector<LoginSession> sessions;
    std::optional<std::string> user;
  } cases[] = {
      {"nobody", {}, std::nullopt},
      {"only the login screen", {greeter}, std::nullopt},
      {"a graphical log-in", {greeter, gui}, "kestrel"},
      {"an automatic log-in on a text console", {text}, "ops"},
      {"the active session before one in the background", {background_gui, text}, "ops"},
      {"graphical before text when both are active", {text, gui}, "kestrel"},
      {"a background session when the seat shows the login screen", {greeter, background_gui}, "anna"},
      {"ssh sessions have no seat", {remote}, std::nullopt},
      {"a session being closed is a log-out", {closing}, std::nullopt},
      {"root is no desktop user", {root}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_desktop_user(c.sessions), c.user) << c.what;
}

TEST(DesktopUser, CommandsThatActAsTheDesktopUserAreTheOnesNamingIt) {
  EXPECT_TRUE(kestrum::needs_desktop_user("sudo -u $SUDO_USER ./scripts/x.sh"));
  EXPECT_TRUE(kestrum::needs_desktop_user("sudo -u \"$SUDO_USER\" ./scripts/x.sh 'a'"));
  EXPECT_FALSE(kestrum::needs_desktop_user("sudo ./scripts/x.sh"));
  // A request value that happens to hold the name is just an argument.
  EXPECT_FALSE(kestrum::needs_desktop_user("sudo ./scripts/AutoLogon_ON.sh '$SUDO_USER'"));
}

}  // namespace
