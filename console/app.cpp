/*
 * Carries out the native operations behind App: keeping app.log, reading the configuration and
 * token files, marking the licence as accepted and running the browser script. The constructor
 * runs before the log is open and only stores the version line; startup() then opens the log, and
 * shutdown() closes it. A log that cannot be opened makes startup() throw, while the other
 * operations turn failures into returned text, a log line, console output or an empty value.
 */
#include "app.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>

namespace kestrum::console {

namespace {

constexpr const char* kInterfaceConfig = "../config/interface.yaml";
constexpr const char* kHubToken = "../config/hub.token";
constexpr const char* kEula = "./eula";
constexpr const char* kNotOpen = "logfile 未初始化";

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_whole(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return std::nullopt;
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  // fread() returns 0 both at the end and on an error, so ferror() has to tell them apart, and
  // before the stream is closed.
  bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

App::App(const BuildInfo& build) {
  // A longer version line is cut to 255 characters.
  char line[256];
  std::snprintf(line, sizeof line, "Version: %s Build: %s VersionType: %s", build.version.c_str(),
                build.build_number.c_str(), build.version_type.c_str());
  WriteVersion(line);
}

void App::startup(const std::string& program_folder) {
  AppLog::Opened how;
  try {
    how = log_.open("app.log");
  } catch (const std::system_error& e) {
    // Whether the file exists now decides between the "opening" and the "creating" message.
    bool existed = ::access("app.log", F_OK) == 0;
    std::fprintf(stderr, existed ? "ERROR opening log file: %s\n" : "ERROR creating log file: %s\n",
                 e.what());
    throw;
  }
  log_.line(how == AppLog::Opened::created ? "Create Log, Starting the application..."
                                           : "Has Log, Starting the application...");
  log_.line("Executable Path: " + program_folder);
  log_.line("WebviewUserDataPath: " + program_folder + "/WebviewUserData");

  // getpwuid() returns null for an unknown user as well as for an error, and a success elsewhere
  // does not reset errno, so it is cleared first to tell the two apart below.
  errno = 0;
  if (const passwd* user = ::getpwuid(::geteuid())) {
    std::cout << "目前使用者:" << user->pw_name << std::endl;
    WritDestopUser(user->pw_name);
  } else {
    std::cout << "無法取得使用者資訊:" << (errno ? std::strerror(errno) : "unknown user")
              << std::endl;
  }
}

void App::shutdown() {
  // Makes a second call, or one without a successful startup(), do nothing.
  if (!log_.is_open()) return;
  log_.line("Shutdown");
  log_.close();
}

void App::log(const char* who, const std::string& text) {
  if (!log_.is_open()) log_.line(std::string(who) + ": logfile 未初始化，使用默認輸出");
  log_.line(text);
}

std::string App::ServerConfig() {
  std::string result;
  if (::access(kInterfaceConfig, F_OK) != 0) {
    result = "file not found!";
  } else {
    // The caller gets text here too: the contents, or a message when the file exists but cannot be
    // read.
    result = read_whole(kInterfaceConfig).value_or(std::string("File read failed: ") +
                                                     kInterfaceConfig);
  }
  log("ServerConfig", result);
  return result;
}

std::string App::WriteVersion(const std::string& line) {
  version_line_ = line;
  if (log_.is_open()) log_.line(line);
  return line;
}

std::string App::WritDestopUser(const std::string& name) {
  desktop_user_ = name;
  log("WritDestopUser", "currentUser.Username: " + name);
  return name;
}

std::optional<std::string> App::WriteLog(const std::string& text) {
  bool open = log_.is_open();
  log("WriteLog", text);
  // The text has still been handed to the log; the error tells the caller that app.log was not
  // open.
  if (!open) return std::string(kNotOpen);
  return std::nullopt;
}

// Only the presence of the marker counts; its text is not read.
bool App::IsEulaExisted() const { return ::access(kEula, F_OK) == 0; }

void App::WriteEula() {
  // "w+" empties an existing marker, so accepting again replaces the earlier text.
  std::FILE* marker = std::fopen(kEula, "w+");
  if (!marker) {
    log("WriteEula", std::string("cannot write ") + kEula + ": " + std::strerror(errno));
    return;
  }
  AppLog::line_to(marker, "End-user license agreement accepted");
  std::fclose(marker);
}

void App::OpenBrowser(const std::string& address) {
  // The address is an argument of its own and no shell parses it, so spaces or "&" reach the
  // script unchanged.
  gchar* argv[] = {const_cast<gchar*>("./run_browser.sh"), const_cast<gchar*>(address.c_str()),
                   nullptr};
  gchar* output = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // On failure GLib leaves `output` unset, so there is only the error to free.
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &output,
                    nullptr, &status, &error)) {
    std::cout << "Error: " << error->message << std::endl;
    g_error_free(error);
    return;
  }
  // The script ran but may have ended with a non-zero status; there is no return here, because its
  // output must still be printed and freed.
  if (!g_spawn_check_wait_status(status, &error)) {
    std::cout << "Error: " << error->message << std::endl;
    g_error_free(error);
  }
  if (output && *output) std::cout << output << std::flush;
  g_free(output);
}

std::string App::HubToken() const {
  std::ifstream in(kHubToken);
  // Extraction skips leading white space and stops at the next, so a final newline does not become
  // part of the token.
  std::string token;
  in >> token;
  return token;
}

void App::set_translation(const std::string& code) { translation_ = code; }

}  // namespace kestrum::console
