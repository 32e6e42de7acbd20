// How much a full state listing costs over the scripts it runs: the listing
// with trivial scripts, against the same number of trivial commands run
// through the shell the same way (the floor). Prints both and their ratio.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bounded_jobs.h"
#include "common.h"
#include "kestrum/plugin_abi.h"
#include "script_names.h"

namespace fs = std::filesystem;

namespace {

void write_script(const fs::path& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(file, fs::perms::owner_all);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  fs::path dir = fs::temp_directory_path() / ("kestrum-osrefine-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "scripts");
  fs::create_directories(dir / "bin");
  // Each trivial script counts its runs, so the floor runs exactly as many commands.
  for (const auto& name : script_names())
    write_script(dir / "scripts" / name, "echo x >> \"$BENCH_COUNT\"; echo true");
  write_script(dir / "scripts" / "trivial.sh", "echo true");
  write_script(dir / "bin" / "sudo", "[ \"$1\" = -u ] && shift 2; exec \"$@\"");
  std::string path = (dir / "bin").string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  setenv("SUDO_USER", "bench", 1);
  setenv("KESTRUM_SYSROOT", (dir / "sysroot").c_str(), 1);
  setenv("KESTRUM_SIM_MACHINE", "x86_64", 1);
  setenv("BENCH_COUNT", (dir / "count").c_str(), 1);
  fs::current_path(dir);

  void* library = dlopen(KESTRUM_OSREFINE_LIBRARY, RTLD_LAZY);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<kestrum::InitializeFn>(dlsym(library, "Initialize"));
  auto do_command = reinterpret_cast<kestrum::DoCommandFn>(dlsym(library, "DoCommand"));
  initialize(R"({"functionList":{},"pluginName":"osrefinement"})", nullptr, nullptr);
  const char* request = R"({"URI":"api/v1/osrefinement/state","method":"GET","sessionid":"b"})";
  std::vector<char> result(kestrum::kResultBufferSize);

  // The library prints a trace per request; keep it out of the figures.
  std::fflush(stdout);
  int saved_stdout = dup(1);
  std::freopen("/dev/null", "w", stdout);

  do_command(request, result.data(), nullptr, nullptr);  // warm-up, and the count of scripts
  std::ifstream count_file(dir / "count");
  long per_listing = 0;
  for (std::string line; std::getline(count_file, line);) ++per_listing;

  auto listing_time = [&] {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) do_command(request, result.data(), nullptr, nullptr);
    return seconds_since(start) / rounds;
  };
  double listing = listing_time();
  // The same listing with its readers one at a time shows what running them
  // side by side gains on this machine.
  setenv("KESTRUM_STATE_READERS", "1", 1);
  double one_at_a_time = listing_time();
  unsetenv("KESTRUM_STATE_READERS");

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    for (long n = 0; n < per_listing; ++n) captureCommand("sudo ./scripts/trivial.sh", 49);
  double floor = seconds_since(start) / rounds;

  std::fflush(stdout);
  dup2(saved_stdout, 1);
  std::printf("state listing: %ld scripts, %.2f ms per listing\n", per_listing, listing * 1e3);
  std::printf("shell floor:   %ld trivial commands, %.2f ms\n", per_listing, floor * 1e3);
  std::printf("readers one at a time: %.2f ms per listing\n", one_at_a_time * 1e3);
  std::printf("ratio listing/floor: %.3f\n", floor > 0 ? listing / floor : 0.0);
  if (floor > 0) {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
      if (std::fscanf(file, "%lf", &load) != 1) load = 0;
      std::fclose(file);
    }
    std::printf("BENCH osrefine_listing_ratio %.3f\n", listing / floor);
    const std::size_t cores = core_count();
    std::printf(
        "BENCH-NOTE osrefine_listing_ratio the readers run side by side, at most %zu at a time (the cores), so "
        "about %.2f is the least the ratio can be here; one at a time the listing takes %.3f of the floor; other "
        "work on the cores (load average %.1f) takes from what running side by side gains\n",
        cores, 1.0 / static_cast<double>(cores), one_at_a_time / floor, load);
  } else
    std::printf("BENCH osrefine_listing_ratio - the floor took no measurable time\n");
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
