/*
 * Tests drive a feature library through its C entry points and then look at which scripts it ran.
 * A request goes in as text, and the answer comes back through a fixed-size buffer. Scripts
 * started meanwhile resolve against a temporary directory and append to its calls.log, which is
 * parsed back into ScriptCall values. The working directory and environment belong to the whole
 * process, so ScriptWorkdir objects must not overlap in use, and one has to exist before the
 * commands whose scripts it should catch.
 */
#include "plugin_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "kestrum/nrvlog.h"
#include "kestrum/plugin_abi.h"

namespace fs = std::filesystem;

namespace kestrum::testing {

PluginLibrary::PluginLibrary(const std::string& path) {
  NrvLog_Default("-s 0");  // records on standard output only, no log files
  // Lazy binding, local symbols: as the agent loads its libraries.
  handle_ = ::dlopen(path.c_str(), RTLD_LAZY);
  if (handle_ == nullptr) throw std::runtime_error(::dlerror());
  initialize_ = reinterpret_cast<InitializeFn>(::dlsym(handle_, "Initialize"));
  do_command_ = reinterpret_cast<DoCommandFn>(::dlsym(handle_, "DoCommand"));
  // These two are looked up only to prove that they are exported; their addresses are not kept.
  for (const char* name : {"Uninitialize", "RegisterCallback"})
    if (::dlsym(handle_, name) == nullptr) throw std::runtime_error(std::string("missing ") + name);
  if (!initialize_ || !do_command_) throw std::runtime_error("missing Initialize or DoCommand");
}

int PluginLibrary::Initialize(const std::string& config) { return initialize_(config.c_str(), nullptr, nullptr); }

std::string PluginLibrary::DoCommand(const std::string& request) {
  std::vector<char> result(kResultBufferSize, '\0');
  do_command_(request.c_str(), result.data(), nullptr, nullptr);
  // The buffer starts zero-filled, so a nonzero last byte means the library wrote right to its
  // end. This check has to come before the string is built, which reads up to the first NUL.
  if (result.back() != '\0') throw std::runtime_error("answer not NUL-terminated within the buffer");
  return std::string(result.data());
}

nlohmann::json PluginLibrary::command(const nlohmann::json& request) {
  return nlohmann::json::parse(DoCommand(request.dump()));
}

void fuzz_request(PluginLibrary& library, const std::uint8_t* data, std::size_t size) {
  // The request is passed on as a C string, so the library sees an input holding a zero byte only
  // up to that byte.
  std::string request(reinterpret_cast<const char*>(data), std::min(size, kRequestMaxBytes));
  if (!nlohmann::json::accept(library.DoCommand(request))) std::abort();
}

void PrintTo(const ScriptCall& call, std::ostream* out) {
  *out << "{" << call.via << " " << call.path << nlohmann::json(call.args).dump() << "}";
}

ScriptWorkdir::ScriptWorkdir() {
  std::string pattern = (fs::temp_directory_path() / "kestrum-plugin-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  previous_ = fs::current_path();
  fs::create_directories(dir_ / "scripts");
  fs::create_directories(dir_ / "outputs");
  fs::current_path(dir_);
  const char* path = std::getenv("PATH");
  old_path_ = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", (std::string(KESTRUM_PLUGIN_FIXTURES) + ":" + old_path_).c_str(), 1);
  ::setenv("SUDO_USER", "kiosk", 1);
}

ScriptWorkdir::~ScriptWorkdir() {
  ::setenv("PATH", old_path_.c_str(), 1);
  std::error_code ignored;
  // Leave the directory before deleting it. The error_code overloads keep a failed cleanup from
  // throwing out of the destructor.
  fs::current_path(previous_, ignored);
  fs::remove_all(dir_, ignored);
}

void ScriptWorkdir::add_scripts(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    fs::create_directories((dir_ / path).parent_path());
    // Throws if the path already exists, so each script can be added only once per directory.
    fs::create_symlink(fs::path(KESTRUM_PLUGIN_FIXTURES) / "record.sh", dir_ / path);
  }
}

void ScriptWorkdir::add_stdin_script(const std::string& path) {
  fs::create_directories((dir_ / path).parent_path());
  fs::create_symlink(fs::path(KESTRUM_PLUGIN_FIXTURES) / "stdin-record.sh", dir_ / path);
}

void ScriptWorkdir::set_output(const std::string& name, const std::string& text, int exit_code) {
  write_file("outputs/" + name, text);
  // With name "a" and exit code 3, outputs/a holds the text and outputs/a.exit holds "3".
  write_file("outputs/" + name + ".exit", std::to_string(exit_code));
}

void ScriptWorkdir::write_file(const std::string& path, const std::string& text) {
  fs::create_directories((dir_ / path).parent_path());
  std::ofstream(dir_ / path, std::ios::binary) << text;
}

std::string ScriptWorkdir::read_file(const std::string& path) const {
  // A file that can't be opened reads as an empty string, so calls() returns an empty list before
  // the first run.
  std::ifstream file(dir_ / path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ScriptWorkdir::exists(const std::string& path) const { return fs::exists(dir_ / path); }

std::vector<ScriptCall> ScriptWorkdir::calls() const {
  std::vector<ScriptCall> calls;
  std::istringstream log(read_file("calls.log"));
  std::string line;
  // "C<count>\n" then <count> fields "<length>:<bytes>" then "\n". A record a
  // background script is still writing ends the list.
  while (std::getline(log, line)) {
    if (line.size() < 2 || line[0] != 'C') break;
    std::size_t count = std::stoul(line.substr(1));
    std::vector<std::string> fields;
    // Length prefixes let arguments contain spaces, newlines or digits. "C3", a newline and
    // "6:direct4:a.sh2:-x" give via "direct", path "a.sh" and the single argument "-x".
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t length = 0;
      char colon = 0;
      log >> length;
      log.get(colon);
      std::string field(length, '\0');
      log.read(field.data(), static_cast<std::streamsize>(length));
      if (colon != ':' || !log) return calls;
      fields.push_back(field);
    }
    // Left unread, it would give the next getline an empty line and end the list after one record.
    log.ignore(1);  // the record's closing newline
    // The first two fields are via and path, so a record needs a count of at least 2.
    calls.push_back({fields[0], fields[1], std::vector<std::string>(fields.begin() + 2, fields.end())});
  }
  return calls;
}

std::vector<ScriptCall> ScriptWorkdir::wait_for_call(const std::string& path, std::chrono::seconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<ScriptCall> found;
    for (const ScriptCall& call : calls())
      if (call.path == path) found.push_back(call);
    // A timeout returns an empty list instead of throwing, and the log is read at least once
    // however short the timeout.
    if (!found.empty() || std::chrono::steady_clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kestrum::testing
