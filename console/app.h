// The one host object: the native operations the page calls by name, apart
// from the window itself (dialogs and the close question live in window.cpp).
// Every file name is relative to the console's working directory.
#pragma once

#include <optional>
#include <string>

#include "app_log.h"

namespace kestrum::console {

/// Fixed at build time; the page parses the version line back into its parts.
struct BuildInfo {
  std::string version;
  std::string build_number;
  std::string version_type;
};

class App {
 public:
  explicit App(const BuildInfo& build);

  /// Opens app.log (creating it on the first start) and logs the start line.
  /// Throws std::system_error when the file can neither be created nor opened.
  void startup(const std::string& program_folder);
  /// Logs "Shutdown" and closes app.log.
  void shutdown();

  std::string ServerConfig();
  std::string GetVersion() const { return version_line_; }
  std::string WriteVersion(const std::string& line);
  std::string GetUser() const { return desktop_user_; }
  std::string WritDestopUser(const std::string& name);
  /// Nothing on success; the error text while the log is not open.
  std::optional<std::string> WriteLog(const std::string& text);
  bool IsEulaExisted() const;
  void WriteEula();
  /// Runs ./run_browser.sh with the address as its only argument and waits.
  /// The script's output and any failure go to standard output, not the result.
  void OpenBrowser(const std::string& address);
  /// The hub's access token from ../config/hub.token; empty when missing.
  std::string HubToken() const;

  /// "sendTranslationSetting": keeps the code the page sent.
  void set_translation(const std::string& code);
  const std::string& translation() const { return translation_; }

  /// Logs one line, saying first when app.log is not open yet (`who` names the caller).
  void log(const char* who, const std::string& text);
  AppLog& app_log() { return log_; }

 private:
  AppLog log_;
  std::string version_line_;
  std::string desktop_user_;
  std::string translation_;
};

}  // namespace kestrum::console
