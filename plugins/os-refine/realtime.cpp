// The real-time kernel (install, remove, installer progress) and the latency
// benchmark (cyclictest under stress-ng load, its progress and its result).
#include "realtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "common.h"
#include "kestrum/json_number.h"
#include "log_macros.h"
#include "platform.h"
#include "script_helpers.h"

extern "C" {
// C linkage and default visibility keep these two objects reachable by their plain names through
// dlsym, which is how the test host reads them. Renaming one breaks that lookup.
__attribute__((visibility("default"))) RtBenchmark rtBenchmark;
__attribute__((visibility("default"))) RtBenchmarkParam rtBenchmarkParam;
}

namespace {

using nlohmann::json;

const char* const kFolder = "/var/nrvRt";
const char* const kParamFile = "/var/nrvRt/benchmark_param";
// Where the real-time kernel's installer reports its progress (root's own, 0700).
const char* const kProgressDir = "/var/lib/kestrum/rt";

bool isUbuntu2204() { return capture("lsb_release -d", 64).find("Ubuntu 22.04") != std::string::npos; }

// Why this device would never start the real-time kernel once installed
// (empty when it would), so the console greys the switch out with the reason.
std::string bootWhyNot() { return capture("sudo ./scripts/rt_support.sh", 256); }

bool isRealtimeKernel() { return capture("uname -r", 64).find("realtime") != std::string::npos; }

// The running kernel picks the file names, so a standard and a real-time measurement keep separate
// files: hist_std and result_std, or hist_rt and result_rt. ProcessStateRtBenchmarkResult reads
// the same result names.
std::string suffix() { return isRealtimeKernel() ? "_rt" : "_std"; }

// The leading decimal number of a small file; 0 when missing or not a number.
long leading_number(const std::string& path) {
  // Text after the number is ignored, and a number too large for long also fails the extraction
  // and gives 0.
  std::ifstream in(path);
  long value = 0;
  if (!(in >> value)) return 0;
  return value;
}

// Loads both values or neither: they are converted first and stored only when both are valid, so a
// missing, malformed or incomplete file leaves rtBenchmarkParam as it was. Parsing without
// exceptions turns bad JSON into a value that fails the object test.
bool get_rt_benchmark_param() {
  std::ifstream in(kestrum::platform::system_path(kParamFile));
  if (!in) return false;
  json param = json::parse(in, nullptr, false);
  if (!param.is_object() || !param.contains("priority") || !param.contains("periodic_us"))
    return false;
  auto priority = kestrum::whole_number<std::int32_t>(param["priority"]);
  auto periodic_us = kestrum::whole_number<std::int32_t>(param["periodic_us"]);
  if (!priority || !periodic_us) return false;
  rtBenchmarkParam.priority = *priority;
  rtBenchmarkParam.periodic_us = *periodic_us;
  return true;
}

// Replaces the whole file with the defaults, a period of 1000 microseconds and priority 99. It
// does not create the folder, so it fails when that is missing.
bool set_rt_benchmark_param() {
  std::ofstream out(kestrum::platform::system_path(kParamFile), std::ios::trunc);
  out << compactJson({{"periodic_us", 1000}, {"priority", 99}}) << "\n";
  return static_cast<bool>(out);
}

void set_rt_benchmark(int duration_min) {
  rtBenchmark.running = 1;
  rtBenchmark.duration_min = duration_min;
  // The monotonic clock keeps the progress in ProcessStateRtBenchmark unaffected when the wall
  // clock is set during a run.
  clock_gettime(CLOCK_MONOTONIC, &rtBenchmark.start);
}

void clr_rt_benchmark() { rtBenchmark = RtBenchmark{}; }

// Whether the folder takes files: the histogram or else the result file opens for writing.
bool writable(const std::string& hist, const std::string& result) {
  // The first file that opens settles the answer. O_CREAT may leave an empty file behind, but
  // without O_TRUNC the contents of an earlier run survive the probe.
  for (const auto& path : {hist, result}) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace

// Reads again after writing the defaults, so the values in memory come from the file. If the write
// fails too, for instance because the folder does not exist yet, rtBenchmarkParam keeps its values
// and ProcessRtBenchmark tries again later.
void initRtBenchmarkParam() {
  if (!get_rt_benchmark_param()) {
    set_rt_benchmark_param();
    get_rt_benchmark_param();
  }
  KLOG_NOTICE("priority: %d, periodic: %d", rtBenchmarkParam.priority,
                    rtBenchmarkParam.periodic_us);
}

int ProcessRealtime(const char* request, char* buffer, void*, void*) {
  json parsed = json::parse(request);
  if (!parsed.contains("param") || !parsed["param"].contains("realtime") ||
      !parsed["param"]["realtime"].contains("state")) {
    errHandler(buffer, 400);
    return 0;
  }
  bool want = parsed["param"]["realtime"]["state"].get<bool>();
  if (!isUbuntu2204()) {
    KLOG_ERROR("Invalid Req");
    errHandler(buffer, 405);
    return 0;
  }
  bool rt = isRealtimeKernel();
  if (want && !rt) {
    if (std::string why = bootWhyNot(); !why.empty()) {
      errHandler(buffer, 405, why.c_str());
      return 0;
    }
    KLOG_INFO_UNMARKED("start to install realtime");
    execCmd("rt_install.sh &");
    errHandler(buffer, 202);
  } else if (rt && !want) {
    KLOG_INFO_UNMARKED("start to uninstall realtime");
    execCmd("rt_uninstall.sh &");
    errHandler(buffer, 200);
  } else {
    errHandler(buffer, 405);
  }
  return 0;
}

void ProcessStateRealtime(const json&, json& result) {
  result["realtime"]["state"] = isRealtimeKernel();
  if (!isUbuntu2204()) {
    KLOG_WARN_GREEN("realtime only support Ubuntu 22.04");
    result["realtime"]["errmsg"] = "only support in Ubuntu 22.04 LTS";
    result["status"] = 404;
    return;
  }
  result["status"] = 200;
  if (std::string why = bootWhyNot(); !why.empty()) result["realtime"]["errmsg"] = why;
  // The installer writes its progress into a folder of its own user; one that
  // anybody else could have planted or changed is not believed.
  const std::string folder = kestrum::platform::system_path(kProgressDir);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return;
  const std::string total_file = folder + "/num_rt_pkgs", done_file = folder + "/cur_rt_pkgs";
  if (!isPathExist(total_file) || !isPathExist(done_file)) return;
  long total = leading_number(total_file);
  long done = leading_number(done_file);
  // Both come from the installer; keep the product in range before dividing.
  long progress = total == 0 || done > LONG_MAX / 100 || done < LONG_MIN / 100 ? 0 : done * 100 / total;
  KLOG_NOTICE("progress %ld", progress);
  json& sync = result["realtime"]["sync"];
  if (progress == 100) {
    sync = {{"state", "done"}, {"progress", 100}, {"info", "reboot to take new setting effective"}};
  } else if (progress < 0 || progress > 100) {
    sync["state"] = "done";
  } else {
    sync["state"] = "processing";
    sync["progress"] = progress;
  }
}

// Checks the request, makes sure the folder takes files, then starts the load and the measurement
// in the background and answers 202. Clients follow the run through ProcessStateRtBenchmark and
// fetch the figures with ProcessStateRtBenchmarkResult.
int ProcessRtBenchmark(const char* request, char* buffer, void*, void*) {
  int cpus = kestrum::platform::configured_processors();
  json parsed = json::parse(request);
  // A missing or non-numeric value is a malformed request, as for every handler.
  if (!parsed.contains("param") || !parsed["param"].contains("duration_min") ||
      !parsed["param"]["duration_min"].is_number()) {
    errHandler(buffer, 400);
    return 0;
  }
  // Zero would let cyclictest run without end; the seconds must not overflow.
  auto minutes = kestrum::whole_number<int>(parsed["param"]["duration_min"], 1, INT_MAX / 60);
  if (!minutes) {
    errHandler(buffer, 400, "duration_min must be a positive number of minutes");
    return 0;
  }
  const int duration = *minutes;
  std::string folder = kestrum::platform::system_path(kFolder);
  // Kept in a variable because each suffix() call runs uname, and both file names must carry the
  // same ending.
  const std::string kernel = suffix();
  std::string hist = folder + "/hist" + kernel;
  std::string result_file = folder + "/result" + kernel;
  ::mkdir(folder.c_str(), 0777);
  // The result of mkdir is not looked at, since it also fails when the folder already exists; this
  // probe decides whether the run can store its files.
  if (!writable(hist, result_file)) {
    errHandler(buffer, 400);
    return 0;
  }
  // On a fresh device the folder did not exist when the library started, so no
  // parameters were loaded; zeros would make cyclictest refuse to run.
  if (rtBenchmarkParam.periodic_us <= 0) initRtBenchmarkParam();
  // The load stops 10 seconds before the measurement ends: 2 minutes give a timeout of 110
  // seconds, and the shortest run of 1 minute gives 50.
  char load[512];
  std::snprintf(load, sizeof load,
                "stress-ng --cpu %d --timeout %d --io 4 --vm 4 --vm-bytes 4G --fork 4 --timer 32 "
                "--timer-freq 1000000 &",
                cpus, duration * 60 - 10);
  // CPUs are numbered from 0, so with 4 processors the measurement is pinned to CPU 3.
  const int last = cpus - 1;
  const auto& p = rtBenchmarkParam;
  // For 4 processors, the default parameters and 2 minutes this gives "sudo taskset -c 3
  // cyclictest -p 99 -a 3 -i 1000 -D 2m -q -h 1000" and the histogram file. The period also serves
  // as the histogram's upper limit in microseconds.
  std::string cyclictest = "sudo taskset -c " + std::to_string(last) + " cyclictest -p " +
                           std::to_string(p.priority) + " -a " + std::to_string(last) + " -i " +
                           std::to_string(p.periodic_us) + " -D " + std::to_string(duration) +
                           "m -q -h " + std::to_string(p.periodic_us) +
                           " --histfile=" + shell_quote(hist);
  std::string parsing = "rt_parsing.sh " + shell_quote(hist) + ">" + shell_quote(result_file);
  // The && runs the parser only after cyclictest succeeds, and the final & sends the whole chain
  // to the background, not just the parser.
  std::string measure = cyclictest + " && " + parsing + " &";
  KLOG_NOTICE("stress cmd:%s", load);
  execCmd(load);
  KLOG_NOTICE("exec cmd:%s", measure.c_str());
  execCmd(measure.c_str());
  set_rt_benchmark(duration);
  errHandler(buffer, 202);
  return 0;
}

// Derives the phase from the running processes, cyclictest first and then its parser. When neither
// runs, the poll itself clears the stored run, so a finished benchmark reports progress 100 and
// the cleared duration.
void ProcessStateRtBenchmark(const json&, json& result) {
  result["type"] = isRealtimeKernel() ? "realtime" : "standard";
  json& sync = result["sync"];
  long progress = 0;
  if (isProcessRunning("cyclictest") != 0) {
    sync["state"] = "running";
  } else if (isProcessRunning("rt_parsing.sh") != 0) {
    sync["state"] = "parsing";
    sync["info"] = "Parsing Test Result...";
  } else {
    sync["state"] = "done";
    progress = 100;
    clr_rt_benchmark();
  }
  // Skipped once the run has been cleared, which keeps the 100 set above. If a process runs but
  // this library holds no started run, progress stays 0.
  if (rtBenchmark.running) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long minutes = rtBenchmark.duration_min;
    long elapsed = static_cast<long>(now.tv_sec - rtBenchmark.start.tv_sec);
    // After 30 seconds of a 2-minute run this is 3000 / 120 = 25. The cap holds the value at 100
    // while parsing goes on past the planned time.
    progress = minutes == 0 ? 0 : std::min(100L, elapsed * 100 / (minutes * 60));
  }
  sync["duration_min"] = rtBenchmark.duration_min;
  sync["progress"] = progress;
  result["status"] = 200;
}

void ProcessStateRtBenchmarkResult(const json& request, json& result) {
  if (!request.contains("param") || !request["param"].contains("type")) {
    result = {{"errmsg", "BAD_REQUEST"}, {"status", 400}};
    return;
  }
  // A "type" that is not a string throws; any string other than the two names below leaves `file`
  // empty and ends in the 404 answer.
  std::string type = request["param"]["type"].get<std::string>();
  std::string file;
  if (type == "standard") file = kestrum::platform::system_path("/var/nrvRt/result_std");
  if (type == "realtime") file = kestrum::platform::system_path("/var/nrvRt/result_rt");
  if (file.empty() || !isPathExist(file)) {
    KLOG_WARN_GREEN("benchmark file not found");
    result = {{"errmsg", "benchmark file not found"}, {"status", 404}};
    return;
  }
  // At most 20479 bytes are read, so a longer result is cut off, no longer parses and is answered
  // with 500.
  json statistics = json::parse(capture("cat " + shell_quote(file), 20480), nullptr, false);
  if (statistics.is_discarded()) {
    KLOG_ERROR("benchmark result is not JSON: %s", file.c_str());
    result = {{"errmsg", "benchmark result is not valid JSON"}, {"status", 500}};
    return;
  }
  const auto& p = rtBenchmarkParam;
  result["unit"] = "us";
  result["type"] = type;
  result["statistics"] = statistics;
  result["param"]["cpuid"] = kestrum::platform::configured_processors();
  result["param"]["priority"] = p.priority;
  result["param"]["interval_us"] = p.periodic_us;
  // Samples to minutes; a zero period (no parameter file) has no meaning here.
  auto total = statistics.is_object() && statistics.contains("total")
                   ? kestrum::whole_number<std::int64_t>(statistics["total"])
                   : std::nullopt;
  if (statistics.is_object() && statistics.contains("param") && p.periodic_us > 0 && total) {
    std::int64_t samples_per_minute = static_cast<std::int64_t>(p.periodic_us) * 60;
    result["param"]["duration_min"] = static_cast<double>(*total / samples_per_minute);
  }
  result["status"] = 200;
}
