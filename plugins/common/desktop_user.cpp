#include "desktop_user.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "shell_child.h"

namespace kestrum {
namespace {

bool graphical(const LoginSession& s) { return s.type == "x11" || s.type == "wayland" || s.type == "mir"; }

// The launcher's SUDO_USER, read once: nothing in the process changes it later.
const std::optional<std::string>& given_user() {
  static const std::optional<std::string> user = []() -> std::optional<std::string> {
    const char* name = std::getenv("SUDO_USER");
    if (name == nullptr || *name == '\0' || std::string(name) == "root") return std::nullopt;
    return std::string(name);
  }();
  return user;
}

std::vector<LoginSession> logind_sessions() {
  std::vector<LoginSession> sessions;
  std::istringstream list(capture_program({"loginctl", "list-sessions", "--no-legend", "--no-pager"}));
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string id;
    if (!(words >> id)) continue;
    // Properties are named: logind prints them in its own order.
    std::istringstream props(capture_program({"loginctl", "show-session", id, "-p", "Name", "-p", "Seat", "-p",
                                              "Type", "-p", "Class", "-p", "State"}));
    LoginSession session;
    for (std::string prop; std::getline(props, prop);) {
      const auto eq = prop.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = prop.substr(0, eq), value = prop.substr(eq + 1);
      if (key == "Name") session.name = value;
      else if (key == "Seat") session.seat = value;
      else if (key == "Type") session.type = value;
      else if (key == "Class") session.klass = value;
      else if (key == "State") session.state = value;
    }
    sessions.push_back(session);
  }
  return sessions;
}

}  // namespace

std::optional<std::string> pick_desktop_user(const std::vector<LoginSession>& sessions) {
  const LoginSession* best = nullptr;
  int best_rank = 0;
  for (const auto& s : sessions) {
    if (s.seat != "seat0" || s.klass != "user" || s.name.empty() || s.name == "root") continue;
    if (s.state != "active" && s.state != "online") continue;
    const int rank = (s.state == "active" ? 2 : 0) + (graphical(s) ? 1 : 0) + 1;
    if (rank > best_rank) best = &s, best_rank = rank;
  }
  if (best == nullptr) return std::nullopt;
  return best->name;
}

namespace {
// The last answer of logind: one request's many scripts share it.
std::mutex cache_mutex;
std::optional<std::string> cached_user;
bool cache_valid = false;
std::chrono::steady_clock::time_point cached_at;
}  // namespace

std::optional<std::string> desktop_user() {
  if (given_user()) return given_user();
  constexpr std::chrono::seconds kFresh{1};
  std::lock_guard lock(cache_mutex);
  if (!cache_valid || std::chrono::steady_clock::now() - cached_at >= kFresh) {
    cached_user = pick_desktop_user(logind_sessions());
    cached_at = std::chrono::steady_clock::now();
    cache_valid = true;
  }
  return cached_user;
}

void desktop_user_new_request() {
  std::lock_guard lock(cache_mutex);
  cache_valid = false;
}

std::string require_desktop_user() {
  auto user = desktop_user();
  if (!user) throw NoDesktopUser();
  return *user;
}

bool needs_desktop_user(const std::string& command) {
  // The fixed prefixes of the desktop-user commands; a request value that
  // merely contains the name (quoted as an argument) is no such command.
  return command.starts_with("sudo -u $SUDO_USER ") || command.starts_with("sudo -u \"$SUDO_USER\" ");
}

std::string left_out_message(const std::vector<std::string>& items) {
  std::string text = std::string(NoDesktopUser().what()) + "; left out:";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? " " : ", ") + items[i];
  return text;
}

}  // namespace kestrum
