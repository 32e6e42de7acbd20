#include "osrefine_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "kestrum/host_globals.h"
#include "kestrum/plugin_abi.h"
#include "script_names.h"

namespace osrefine_test {

fs::path Host::dir;
int (*Host::do_command)(const char*, char*, void*, void*) = nullptr;
int (*Host::register_callback)(const char*, void*) = nullptr;
RtBenchmark* Host::benchmark = nullptr;
RtBenchmarkParam* Host::benchmark_param = nullptr;

namespace {

// Commands found on PATH.
const char* const kCommands[] = {"uname",       "lsb_release",   "stress-ng",
                                 "cyclictest",  "rt_parsing.sh", "rt_install.sh",
                                 "rt_uninstall.sh"};

// The plugin entry as the agent passes it: "powersaving" is an alias of "energyall".
const char* const kConfig =
    R"({"URI":"api/v1/osrefinement","functionList":{"energyall":{"cmd":"powersaving"},)"
    R"("state":{"cmd":"state"}},"pluginName":"osrefinement","pluginPath":"./libosrefine.so",)"
    R"("pluginVersion":"1.0.0"})";

// Turns a missing export into an exception that names it, so a null function or data pointer is
// never stored in Host.
template <typename T>
T symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
  return reinterpret_cast<T>(address);
}

class HostEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    fs::path fixtures = KESTRUM_OSREFINE_FIXTURES;
    Host::dir = fs::temp_directory_path() / ("kestrum-osrefine-" + std::to_string(::getpid()));
    // Process ids are reused, so a directory of the same name may be left from an earlier run, and
    // create_symlink throws when a link already exists.
    fs::remove_all(Host::dir);
    for (const char* sub : {"scripts", "bin", "out", "hold", "sysroot/var/nrvRt", "sysroot/tmp"})
      fs::create_directories(Host::dir / sub);
    auto link = [&](const fs::path& at) { fs::create_symlink(fixtures / "record.sh", at); };
    for (const auto& name : script_names()) link(Host::dir / "scripts" / name);
    for (const char* name : kCommands) link(Host::dir / "bin" / name);
    fs::create_symlink(fixtures / "sudo", Host::dir / "bin" / "sudo");
    fs::create_symlink(fixtures / "taskset", Host::dir / "bin" / "taskset");

    // The fixture folder goes in front of the existing PATH, so its names win over installed
    // commands while the shell and basic tools are still found.
    std::string path = (Host::dir / "bin").string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("KESTRUM_FIXTURE_DIR", Host::dir.c_str(), 1);
    setenv("KESTRUM_SYSROOT", (Host::dir / "sysroot").c_str(), 1);
    setenv("KESTRUM_SIM_MACHINE", "x86_64", 1);
    setenv("KESTRUM_SIM_NPROC", "4", 1);
    setenv("SUDO_USER", "alice", 1);
    // Handlers start scripts by relative paths such as ./scripts/, so the working directory has to
    // be the fixture root before any request is sent.
    fs::current_path(Host::dir);

    void* library = dlopen(KESTRUM_OSREFINE_LIBRARY, RTLD_LAZY);
    if (library == nullptr) throw std::runtime_error(dlerror());
    auto initialize = symbol<kestrum::InitializeFn>(library, "Initialize");
    // The returned pointer is dropped; the lookup only makes startup fail when the library does
    // not export this entry point.
    symbol<kestrum::UninitializeFn>(library, "Uninitialize");
    Host::do_command = symbol<kestrum::DoCommandFn>(library, "DoCommand");
    Host::register_callback = symbol<kestrum::RegisterCallbackFn>(library, "RegisterCallback");
    Host::benchmark = symbol<RtBenchmark*>(library, "rtBenchmark");
    Host::benchmark_param = symbol<RtBenchmarkParam*>(library, "rtBenchmarkParam");
    initialize(kConfig, nullptr, nullptr);
    // As in the agent, a library initialised later replaces the shared entry.
    pluginConfig = nlohmann::json{{"pluginName", "toolbench"}, {"functionList", nlohmann::json::object()}};
  }
  void TearDown() override {
    fs::remove_all(Host::dir / "hold");  // lets any waiting fixture finish
    fs::current_path(fs::temp_directory_path());
    // With an error code, a directory that cannot be fully deleted does not throw at the end of
    // the run.
    std::error_code ignored;
    fs::remove_all(Host::dir, ignored);
  }
};

// Runs during static initialisation, so the environment is registered before the tests start;
// GoogleTest takes ownership of the object and deletes it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new HostEnvironment);

// A missing file yields an empty string, which lets argvs() report no calls before anything has
// been logged.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

void OsRefineTest::SetUp() {
  for (const char* sub : {"out", "hold"}) {
    fs::remove_all(Host::dir / sub);
    fs::create_directories(Host::dir / sub);
  }
  fs::remove(Host::dir / "calls.log");
  fs::remove_all(Host::dir / "sysroot/var/lib/kestrum/rt");
  for (const char* file : {"sysroot/tmp/num_rt_pkgs", "sysroot/tmp/cur_rt_pkgs",
                           "sysroot/var/nrvRt/result_std", "sysroot/var/nrvRt/result_rt"})
    fs::remove(Host::dir / file);
}

// Removing the whole folder also drops holds a failed test never released. The machine name is
// restored because a test may have changed it.
void OsRefineTest::TearDown() {
  fs::remove_all(Host::dir / "hold");
  setenv("KESTRUM_SIM_MACHINE", "x86_64", 1);
}

// Without `param` the member is left out altogether, whereas a JSON null is sent as "param": null.
// An answer that is not JSON throws from parse and fails the test.
json OsRefineTest::envelope(const std::string& uri, const std::optional<json>& param,
                            const std::string& method) {
  json request = {{"URI", uri}, {"method", method}, {"sessionid", "s-1"}};
  if (param) request["param"] = *param;
  return json::parse(raw(request.dump()));
}

std::string OsRefineTest::raw(const std::string& request) {
  std::vector<char> buffer(kestrum::kResultBufferSize, '\0');
  Host::do_command(request.c_str(), buffer.data(), nullptr, nullptr);
  return buffer.data();
}

void OsRefineTest::out(const std::string& name, const std::string& text) {
  std::ofstream(Host::dir / "out" / name, std::ios::binary) << text;
}

void OsRefineTest::hold(const std::string& name) { std::ofstream(Host::dir / "hold" / name); }

// A hold that has been picked up shows as a file named NAME.claimed. plus a suffix; the plain NAME
// file alone means that no call has reached it yet.
bool OsRefineTest::held(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(Host::dir / "hold"))
    if (entry.path().filename().string().rfind(name + ".claimed.", 0) == 0) return true;
  return false;
}

// Removes both the unclaimed file and the claimed ones, so it works whether or not a call has
// arrived.
void OsRefineTest::release(const std::string& name) {
  fs::remove(Host::dir / "hold" / name);
  for (const auto& entry : fs::directory_iterator(Host::dir / "hold"))
    if (entry.path().filename().string().rfind(name + ".claimed.", 0) == 0) fs::remove(entry.path());
}

// `path` must start with "/". That character is cut off because appending an absolute path would
// replace the whole prefix: "/tmp/x" becomes sysroot/tmp/x below the host directory.
void OsRefineTest::sysroot_file(const std::string& path, const std::string& text) {
  fs::path file = Host::dir / "sysroot" / path.substr(1);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Each log line is one JSON array of strings; a line that does not parse throws.
std::vector<std::vector<std::string>> OsRefineTest::argvs() {
  std::vector<std::vector<std::string>> all;
  std::istringstream log(read_file(Host::dir / "calls.log"));
  for (std::string line; std::getline(log, line);)
    all.push_back(json::parse(line).get<std::vector<std::string>>());
  return all;
}

// Puts back the folder that the log leaves out: ["sudo", "x.sh", "on"] becomes "sudo
// ./scripts/x.sh on", while ["", "rt_install.sh"] stays "rt_install.sh", since the rt_ scripts are
// found on PATH. Every record needs at least two elements.
std::vector<std::string> OsRefineTest::calls() {
  std::vector<std::string> lines;
  for (const auto& argv : argvs()) {
    std::string line = argv[0].empty() ? "" : argv[0] + " ";
    bool script = argv[1].size() > 3 && argv[1].compare(argv[1].size() - 3, 3, ".sh") == 0 &&
                  argv[1].rfind("rt_", 0) != 0;
    line += (script ? "./scripts/" : "") + argv[1];
    for (std::size_t i = 2; i < argv.size(); ++i) line += " " + argv[i];
    lines.push_back(line);
  }
  return lines;
}

bool OsRefineTest::called(const std::string& line) {
  auto all = calls();
  return std::find(all.begin(), all.end(), line) != all.end();
}

// The condition is tested before the deadline, so one that already holds returns at once and one
// that becomes true during the last sleep still counts.
bool OsRefineTest::wait_for(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace osrefine_test
