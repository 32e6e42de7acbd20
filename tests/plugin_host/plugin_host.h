// Test host for the feature libraries: loads one the way the agent does and
// calls its entry points, inside a scratch working directory whose ./scripts
// holds stand-in scripts that record how they were called.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrum::testing {

/// A feature library opened with dlopen; its four entry points resolved.
class PluginLibrary {
 public:
  explicit PluginLibrary(const std::string& path);
  int Initialize(const std::string& config);
  /// The raw text DoCommand left in a zero-filled result buffer.
  std::string DoCommand(const std::string& request);
  /// DoCommand on `request`'s text, its answer parsed.
  nlohmann::json command(const nlohmann::json& request);

 private:
  void* handle_;
  int (*initialize_)(const char*, void*, void*);
  int (*do_command_)(const char*, char*, void*, void*);
};

/// One fuzz input as a request (cut to the agent's 1023 bytes); aborts unless
/// the answer is one JSON text.
void fuzz_request(PluginLibrary& library, const std::uint8_t* data, std::size_t size);

/// One recorded script run: "direct", "sudo" or "sudo -u <user>", the path it
/// was called by, and its arguments.
struct ScriptCall {
  std::string via;
  std::string path;
  std::vector<std::string> args;
  bool operator==(const ScriptCall&) const = default;
};
void PrintTo(const ScriptCall& call, std::ostream* out);

/// A fresh working directory for one test; the process works in it (with the
/// sudo stand-in first on PATH and SUDO_USER "kiosk") until destruction.
class ScriptWorkdir {
 public:
  ScriptWorkdir();
  ~ScriptWorkdir();
  ScriptWorkdir(const ScriptWorkdir&) = delete;
  ScriptWorkdir& operator=(const ScriptWorkdir&) = delete;

  /// Stand-ins at these paths (relative to the working directory).
  void add_scripts(std::initializer_list<std::string> paths);
  /// A stand-in that also keeps its standard input in stdin/<name>.
  void add_stdin_script(const std::string& path);
  /// What the stand-in named `name` prints, and its exit code.
  void set_output(const std::string& name, const std::string& text, int exit_code = 0);
  void write_file(const std::string& path, const std::string& text);
  std::string read_file(const std::string& path) const;
  bool exists(const std::string& path) const;

  /// Every recorded run so far, in order.
  std::vector<ScriptCall> calls() const;
  /// The recorded runs of the script at `path`, waiting up to `timeout` for the
  /// first one (for scripts started in the background).
  std::vector<ScriptCall> wait_for_call(const std::string& path,
                                        std::chrono::seconds timeout = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
  std::string old_path_;
};

}  // namespace kestrum::testing
