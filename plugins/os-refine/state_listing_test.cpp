// The full state listing runs its readers concurrently; its answer must be the
// one they give one after another. Both are taken on each simulated device,
// with the real scripts, each in a fresh process on a fresh copy of the device.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrum/plugin_abi.h"

namespace {

namespace fs = std::filesystem;

// The environment as the test program started, before the fixture host of
// the other tests put its stand-in commands first on PATH.
const std::string kStartPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";

// Takes over the simulator's environment for `profile` (a fresh device in `state`).
bool enter_device(const std::string& profile, const fs::path& state) {
  const std::string command = "bash '" KESTRUM_SOURCE_DIR "/sim/env.sh' " + profile + " '" +
                              state.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto eq = text.find('=');
    if (text.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
    std::string value = text.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
      value = value.substr(1, value.size() - 2);
    ::setenv(text.substr(7, eq - 7).c_str(), value.c_str(), 1);
  }
  return ::pclose(out) == 0;
}

// A listing under way in a child process (the library keeps what it learnt
// of the machine), on its own copy of a simulated device.
struct Listing {
  pid_t pid = -1;
  int answer = -1;  // read end of the child's answer
};

// Starts the listing on a copy of `device` (a simulated `profile` device made
// by the simulator), `readers` at once.
Listing start_listing(const std::string& profile, const fs::path& device, const char* readers,
                      const fs::path& dir) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The scripts folder as installed: the library's scripts and the shared helpers.
    fs::create_directories(dir / "run/scripts");
    for (const auto& entry : fs::directory_iterator(KESTRUM_SOURCE_DIR "/plugins/os-refine/scripts"))
      fs::create_symlink(entry.path(), dir / "run/scripts" / entry.path().filename());
    fs::create_symlink(KESTRUM_SOURCE_DIR "/plugins/common/scripts/kestrum-common.sh",
                       dir / "run/scripts/kestrum-common.sh");
    // cp keeps the simulated session bus socket, which std::filesystem cannot copy.
    if (std::system(("cp -a '" + device.string() + "' '" + (dir / "device").string() + "'").c_str()) != 0)
      ::_exit(5);
    ::setenv("PATH", kStartPath.c_str(), 1);
    for (const char* fixture : {"KESTRUM_FIXTURE_DIR", "KESTRUM_SIM_NPROC"}) ::unsetenv(fixture);
    if (!enter_device(profile, dir / "device")) ::_exit(2);
    ::setenv("KESTRUM_STATE_READERS", readers, 1);
    fs::current_path(dir / "run");
    void* library = ::dlopen(KESTRUM_OSREFINE_LIBRARY, RTLD_NOW);
    if (library == nullptr) ::_exit(3);
    auto initialize = reinterpret_cast<kestrum::InitializeFn>(::dlsym(library, "Initialize"));
    auto do_command = reinterpret_cast<kestrum::DoCommandFn>(::dlsym(library, "DoCommand"));
    initialize(R"({"functionList":{},"pluginName":"osrefinement"})", nullptr, nullptr);
    std::vector<char> result(kestrum::kResultBufferSize);
    // The library's trace goes to standard output: keep it out of the answer.
    std::freopen("/dev/null", "w", stdout);
    do_command(R"({"URI":"api/v1/osrefinement/state","method":"GET","sessionid":"t"})",
               result.data(), nullptr, nullptr);
    const std::string answer(result.data());
    if (::write(fds[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
      ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  return {child, fds[0]};
}

std::string answer_of(const Listing& listing) {
  if (listing.pid < 0) return "the listing did not start";
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(listing.answer, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(listing.answer);
  int status = 0;
  ::waitpid(listing.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the listing process failed with status " + std::to_string(status);
  return answer;
}

TEST(StateListing, ConcurrentReadersAnswerAsOneAfterAnother) {
  const fs::path work = fs::temp_directory_path() / ("state-listing-" + std::to_string(::getpid()));
  const std::vector<std::string> profiles = {"ubuntu-x86_64", "jetson-aarch64", "nxp-aarch64"};
  // Both listings of every device run at once, each on its own fresh copy.
  std::vector<std::pair<Listing, Listing>> listings;
  for (const auto& profile : profiles) {
    const fs::path device = work / profile / "device";
    ASSERT_EQ(std::system(("bash '" KESTRUM_SOURCE_DIR "/sim/env.sh' " + profile + " '" +
                           device.string() + "' >/dev/null")
                              .c_str()),
              0);
    listings.emplace_back(start_listing(profile, device, "1", work / profile / "sequential"),
                          start_listing(profile, device, "8", work / profile / "concurrent"));
  }
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const std::string sequential = answer_of(listings[i].first);
    const std::string concurrent = answer_of(listings[i].second);
    EXPECT_NE(sequential.find("\"result\""), std::string::npos) << profiles[i] << ": " << sequential;
    EXPECT_EQ(concurrent, sequential) << profiles[i];
  }
  fs::remove_all(work);
}

}  // namespace
