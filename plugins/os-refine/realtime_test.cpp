// The real-time kernel and the latency benchmark: operating-system and kernel
// tests, installer progress, the background command lines and the result file.
#include <fstream>

#include "osrefine_host.h"

namespace osrefine_test {
namespace {

// Drives the real-time and benchmark handlers through their request URIs, with canned command
// output standing for the machine. The fixture describes an Ubuntu 22.04 device with a generic
// kernel, and a test that needs something else overrides that after SetUp. Work that goes on after
// the answer is observed by polling with wait_for, and hold and release freeze a command so that a
// passing state can be read. The tests share the files under Host::dir and the exported benchmark
// records, so a test that changes these records or starts a run has to leave them usable for the
// next one.
class Realtime : public OsRefineTest {
 protected:
  // Table-driven tests call this again for each row, so that every row starts from the same system
  // and kernel answers.
  void SetUp() override {
    OsRefineTest::SetUp();
    out("lsb_release.-d", "Description:\tUbuntu 22.04.4 LTS\n");
    out("uname.-r", "5.15.0-1032-generic\n");
  }
  // Must come after SetUp, which sets the generic kernel release again.
  static void realtime_kernel() { out("uname.-r", "5.15.0-1032-realtime\n"); }
  // The item travels in the URI's query, while param is sent only for items that need one, such as
  // the benchmark result's type.
  static json state(const std::string& item, const std::optional<json>& param = std::nullopt) {
    return result("api/v1/osrefinement/state?item=" + item, param);
  }
};

TEST_F(Realtime, ParametersAreWrittenAndLoadedAtInitialisation) {
  std::ifstream in(Host::dir / "sysroot/var/nrvRt/benchmark_param");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The keys appear in alphabetical order because nlohmann::json sorts object keys by default, and
  // the file ends with a newline.
  EXPECT_EQ(text, "{\"periodic_us\":1000,\"priority\":99}\n");
  EXPECT_EQ(Host::benchmark_param->priority, 99);
  EXPECT_EQ(Host::benchmark_param->periodic_us, 1000);
}

TEST_F(Realtime, InstallAndUninstall) {
  // A change is accepted only on Ubuntu 22.04 and only if it alters the kernel: installing answers
  // 202, removing answers 200. Asking for the state already in place, or installing on 20.04,
  // answers 405. A null background means that no script may start.
  struct Case {
    const char* os;
    bool realtime_kernel;
    bool want;
    json answer;
    const char* background;
  } cases[] = {
      {"Ubuntu 22.04.4 LTS", false, true, {{"status", 202}}, "rt_install.sh"},
      {"Ubuntu 22.04.4 LTS", true, false, {{"status", 200}}, "rt_uninstall.sh"},
      {"Ubuntu 22.04.4 LTS", true, true, {{"errmsg", "METHOD_NOT_ALLOW"}, {"status", 405}}, nullptr},
      {"Ubuntu 22.04.4 LTS", false, false, {{"errmsg", "METHOD_NOT_ALLOW"}, {"status", 405}}, nullptr},
      {"Ubuntu 20.04.6 LTS", false, true, {{"errmsg", "METHOD_NOT_ALLOW"}, {"status", 405}}, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    out("lsb_release.-d", std::string("Description:\t") + c.os + "\n");
    if (c.realtime_kernel) realtime_kernel();
    json param = {{"realtime", {{"state", c.want}, {"type", "standard"}}}};
    EXPECT_EQ(result("api/v1/osrefinement/realtime", param), c.answer) << param << c.os;
    if (c.background) {
      // The answer can arrive before the background script has been recorded, so the check polls
      // instead of looking once.
      EXPECT_TRUE(wait_for([&] { return called(c.background); })) << c.background;
    } else {
      EXPECT_FALSE(called("rt_install.sh") || called("rt_uninstall.sh")) << param << c.os;
    }
  }
  // A "realtime" object without "state" is a malformed request, answered 400 rather than 405.
  EXPECT_EQ(result("api/v1/osrefinement/realtime", json{{"realtime", json::object()}}),
            json({{"errmsg", "BAD_REQUEST"}, {"status", 400}}));
}

TEST_F(Realtime, StateShowsInstallerProgress) {
  struct Case {
    const char* total;
    const char* done;
    json want;
  } cases[] = {
      {nullptr, nullptr, {{"state", false}}},
      {"50", "20", {{"state", false}, {"sync", {{"progress", 40}, {"state", "processing"}}}}},
      {"50\n", "50\n",
       {{"state", false},
        {"sync", {{"info", "reboot to take new setting effective"}, {"progress", 100}, {"state", "done"}}}}},
      {"0", "3", {{"state", false}, {"sync", {{"progress", 0}, {"state", "processing"}}}}},
      {"x", "", {{"state", false}, {"sync", {{"progress", 0}, {"state", "processing"}}}}},
      {"10", "30", {{"state", false}, {"sync", {{"state", "done"}}}}},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.total) sysroot_file("/var/lib/kestrum/rt/num_rt_pkgs", c.total);
    if (c.done) sysroot_file("/var/lib/kestrum/rt/cur_rt_pkgs", c.done);
    EXPECT_EQ(state("realtime"), json({{"realtime", c.want}, {"status", 200}}))
        << (c.total ? c.total : "-") << "/" << (c.done ? c.done : "-");
  }
  // Progress anybody could have written is not shown: the old place in /tmp,
  // or a progress folder others may write into.
  const json none = {{"realtime", {{"state", false}}}, {"status", 200}};
  SetUp();
  sysroot_file("/tmp/num_rt_pkgs", "50");
  sysroot_file("/tmp/cur_rt_pkgs", "20");
  EXPECT_EQ(state("realtime"), none);
  SetUp();
  sysroot_file("/var/lib/kestrum/rt/num_rt_pkgs", "50");
  sysroot_file("/var/lib/kestrum/rt/cur_rt_pkgs", "20");
  std::filesystem::permissions(Host::dir / "sysroot/var/lib/kestrum/rt", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(state("realtime"), none);
  SetUp();
  realtime_kernel();
  out("lsb_release.-d", "Description:\tDebian GNU/Linux 12\n");
  EXPECT_EQ(state("realtime"),
            json({{"realtime", {{"errmsg", "only support in Ubuntu 22.04 LTS"}, {"state", true}}},
                  {"status", 404}}));
}

TEST_F(Realtime, ABootChainThatWouldNotStartTheKernelGreysTheSwitchOutAndRefusesTheInstall) {
  const char* why = "the device boots through u-boot, which does not start a kernel installed from a package";
  out("rt_support.sh", std::string(why) + "\n");
  EXPECT_EQ(state("realtime"), json({{"realtime", {{"errmsg", why}, {"state", false}}}, {"status", 200}}));
  json param = {{"realtime", {{"state", true}, {"type", "standard"}}}};
  EXPECT_EQ(result("api/v1/osrefinement/realtime", param), json({{"errmsg", why}, {"status", 405}}));
  EXPECT_FALSE(called("rt_install.sh"));
  // Removing a real-time kernel that runs stays possible.
  realtime_kernel();
  param["realtime"]["state"] = false;
  EXPECT_EQ(result("api/v1/osrefinement/realtime", param), json({{"status", 200}}));
}

TEST_F(Realtime, BenchmarkRunsLoadAndMeasurementThenReportsItsProgress) {
  // Held before the request is sent; otherwise the measurement could end before its running state
  // is read.
  hold("cyclictest");
  const std::string hist = (Host::dir / "sysroot/var/nrvRt/hist_std").string();
  const std::string result_file = (Host::dir / "sysroot/var/nrvRt/result_std").string();
  EXPECT_EQ(result("api/v1/osrefinement/rt_benchmark", json{{"method", "cyclictest"}, {"duration_min", 5}}),
            json({{"status", 202}}));
  ASSERT_TRUE(wait_for([] { return held("cyclictest"); }));
  using Argv = std::vector<std::string>;
  // The first element is "sudo" for a command run through sudo and empty otherwise. The load's
  // timeout is ten seconds shorter than the measurement: 5 * 60 - 10 = 290.
  const Argv load = {"", "stress-ng", "--cpu", "4", "--timeout", "290", "--io", "4", "--vm", "4",
                     "--vm-bytes", "4G", "--fork", "4", "--timer", "32", "--timer-freq", "1000000"};
  // The load is started on its own, so it may be recorded after the measurement.
  ASSERT_TRUE(wait_for([&] {
    auto runs = argvs();
    return std::find(runs.begin(), runs.end(), load) != runs.end();
  }));
  auto all = argvs();
  auto has = [&](const Argv& argv) { return std::find(all.begin(), all.end(), argv) != all.end(); };
  // The measurement is recorded twice, once as the sudo taskset command and once as the cyclictest
  // which that command starts, so both forms are looked for. Priority 99 and interval 1000 come
  // from the parameter record, 5m from the request.
  EXPECT_TRUE(has({"sudo", "taskset", "-c", "3", "cyclictest", "-p", "99", "-a", "3", "-i", "1000",
                   "-D", "5m", "-q", "-h", "1000", "--histfile=" + hist}));
  EXPECT_TRUE(has({"", "cyclictest", "-p", "99", "-a", "3", "-i", "1000", "-D", "5m", "-q", "-h",
                   "1000", "--histfile=" + hist}));

  ASSERT_EQ(Host::benchmark->running, 1);
  ASSERT_EQ(Host::benchmark->duration_min, 5);
  EXPECT_EQ(state("rt_benchmark")["sync"]["state"], "running");
  // Twenty minutes into a fifty-minute run (the record is the library's exported one).
  Host::benchmark->duration_min = 50;
  // Moving the start back simulates elapsed time without waiting: 1200 of 3000 seconds is 40
  // percent.
  Host::benchmark->start.tv_sec -= 1200;
  EXPECT_EQ(state("rt_benchmark"),
            json({{"status", 200}, {"sync", {{"duration_min", 50}, {"progress", 40}, {"state", "running"}}},
                  {"type", "standard"}}));
  Host::benchmark->start.tv_sec -= 100000;  // overdue: never above 100
  EXPECT_EQ(state("rt_benchmark")["sync"]["progress"], 100);

  // The parser has to be held before cyclictest is released, or the parsing state could pass
  // unseen.
  hold("rt_parsing.sh");
  out("rt_parsing.sh", R"({"max":12,"total":300000})");
  release("cyclictest");
  ASSERT_TRUE(wait_for([] { return held("rt_parsing.sh"); }));
  json parsing = state("rt_benchmark")["sync"];
  EXPECT_EQ(parsing["state"], "parsing");
  EXPECT_EQ(parsing["info"], "Parsing Test Result...");
  release("rt_parsing.sh");
  ASSERT_TRUE(wait_for([] { return state("rt_benchmark")["sync"]["state"] == "done"; }));
  EXPECT_TRUE(called("rt_parsing.sh " + hist));
  EXPECT_EQ(Host::benchmark->running, 0);
  // A finished run clears its duration, so the state shows 0 minutes together with 100 percent.
  EXPECT_EQ(state("rt_benchmark")["sync"], json({{"duration_min", 0}, {"progress", 100}, {"state", "done"}}));
  // The state may read done while the result file is still empty, so its size is polled. file_size
  // throws for a missing file, which means the file must already exist here.
  ASSERT_TRUE(wait_for([&] { return std::filesystem::file_size(result_file) > 0; }));
  EXPECT_EQ(state("rt_benchmark_result", json{{"type", "standard"}})["statistics"],
            json({{"max", 12}, {"total", 300000}}));
}

TEST_F(Realtime, FirstBenchmarkOnAFreshDeviceUsesTheDefaultParameters) {
  // A fresh device has no /var/nrvRt when the library starts, so nothing was
  // loaded; "cyclictest -i 0" would fail at once.
  struct Restore {
    // Copied before the record is zeroed below, since later tests read the same exported record.
    RtBenchmarkParam saved = *Host::benchmark_param;
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~Restore() {
      *Host::benchmark_param = saved;
      std::filesystem::create_directories(Host::dir / "sysroot/var/nrvRt");
    }
  } restore;
  *Host::benchmark_param = RtBenchmarkParam{};
  // With the record zeroed and the folder gone, the request itself has to create the folder, write
  // the defaults and load them before it builds the command line.
  std::filesystem::remove_all(Host::dir / "sysroot/var/nrvRt");
  hold("cyclictest");
  EXPECT_EQ(result("api/v1/osrefinement/rt_benchmark", json{{"duration_min", 1}}), json({{"status", 202}}));
  ASSERT_TRUE(wait_for([] { return held("cyclictest"); }));
  const std::string hist = (Host::dir / "sysroot/var/nrvRt/hist_std").string();
  auto all = argvs();
  // Priority 99 and interval 1000 can only come from the defaults here, because the record held
  // zeros.
  EXPECT_NE(std::find(all.begin(), all.end(),
                      std::vector<std::string>{"", "cyclictest", "-p", "99", "-a", "3", "-i", "1000", "-D", "1m",
                                               "-q", "-h", "1000", "--histfile=" + hist}),
            all.end());
  std::ifstream in(Host::dir / "sysroot/var/nrvRt/benchmark_param");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"periodic_us\":1000,\"priority\":99}\n");
  // The run is finished before the test ends, so that it doesn't carry on into the next one.
  release("cyclictest");
  ASSERT_TRUE(wait_for([] { return state("rt_benchmark")["sync"]["state"] == "done"; }));
}

TEST_F(Realtime, BenchmarkRefusesBadDurationsAndUnwritableFolders) {
  // Numbers that would wrap (4294967297 is 1 as a 32-bit int) or that no int
  // holds (1e20) are refused like any other bad duration.
  for (json minutes : {json(0), json(-3), json(100000000), json(4294967297u), json(-4294967295),
                       json(1e20), json(-1e20), json(1.5), json("5"), json(nullptr)}) {
    // 100000000 fits an int, but as seconds it is 6000000000, which a 32-bit int can't hold.
    // -4294967295 would also wrap to 1. Fractions, strings and null are refused as well.
    EXPECT_EQ(result("api/v1/osrefinement/rt_benchmark", json{{"duration_min", minutes}})["status"], 400)
        << minutes;
  }
  EXPECT_EQ(result("api/v1/osrefinement/rt_benchmark", json::object()),
            json({{"errmsg", "BAD_REQUEST"}, {"status", 400}}));
  // A folder in the way of /var/nrvRt's files.
  std::filesystem::remove(Host::dir / "sysroot/var/nrvRt/hist_std");
  // A directory can't be opened as an output file, so the request has to fail before any load or
  // measurement starts.
  std::filesystem::create_directories(Host::dir / "sysroot/var/nrvRt/hist_std");
  std::filesystem::create_directories(Host::dir / "sysroot/var/nrvRt/result_std");
  EXPECT_EQ(result("api/v1/osrefinement/rt_benchmark", json{{"duration_min", 1}}),
            json({{"errmsg", "BAD_REQUEST"}, {"status", 400}}));
  // Takes the obstacle away again, so that a later run can write its histogram.
  std::filesystem::remove(Host::dir / "sysroot/var/nrvRt/hist_std");
  EXPECT_TRUE(calls().size() <= 2u);  // only the kernel tests ran
  // The load line a one-minute run would use: 60 - 10 = 50 seconds.
  EXPECT_FALSE(called("stress-ng --cpu 4 --timeout 50 --io 4 --vm 4 --vm-bytes 4G --fork 4 --timer 32 --timer-freq 1000000"));
}

TEST_F(Realtime, BenchmarkResult) {
  // The type selects the file, result_rt or result_std, and an unknown type answers 404 even when
  // a file is there. Line breaks within the JSON are accepted, but cut-off JSON answers 500.
  // "duration_min" appears only if the file has a "param" key: 300000 samples of 1000 us are 300
  // s, or 5.0 minutes.
  struct Case {
    const char* type;
    const char* file;
    const char* content;
    json want;
  } cases[] = {
      {"standard", nullptr, nullptr, {{"errmsg", "benchmark file not found"}, {"status", 404}}},
      {"other", "/var/nrvRt/result_std", "{}", {{"errmsg", "benchmark file not found"}, {"status", 404}}},
      {"realtime", "/var/nrvRt/result_rt", "{\"max\":\n7,", {{"errmsg", "benchmark result is not valid JSON"}, {"status", 500}}},
      {"realtime", "/var/nrvRt/result_rt", "{\"max\":7,\n\"param\":{},\"total\":300000}\n",
       {{"param", {{"cpuid", 4}, {"duration_min", 5.0}, {"interval_us", 1000}, {"priority", 99}}},
        {"statistics", {{"max", 7}, {"param", json::object()}, {"total", 300000}}},
        {"status", 200}, {"type", "realtime"}, {"unit", "us"}}},
      {"standard", "/var/nrvRt/result_std", "{\"max\":7,\"total\":300000}",
       {{"param", {{"cpuid", 4}, {"interval_us", 1000}, {"priority", 99}}},
        {"statistics", {{"max", 7}, {"total", 300000}}},
        {"status", 200}, {"type", "standard"}, {"unit", "us"}}},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.file) sysroot_file(c.file, c.content);
    EXPECT_EQ(state("rt_benchmark_result", json{{"type", c.type}}), c.want) << c.type << " " << (c.content ? c.content : "");
  }
  // Without a param there is no type to choose a file by.
  EXPECT_EQ(state("rt_benchmark_result"), json({{"errmsg", "BAD_REQUEST"}, {"status", 400}}));
  // Serialised as a floating-point number.
  sysroot_file("/var/nrvRt/result_rt", R"({"param":1,"total":300000})");
  // Comparing parsed values can't show this, since nlohmann::json treats 5 and 5.0 as equal, so
  // the raw text is searched. The file's "param" is a plain number here: its presence is enough.
  EXPECT_NE(raw(json({{"URI", "api/v1/osrefinement/state?item=rt_benchmark_result"}, {"method", "POST"},
                      {"sessionid", "x"}, {"param", {{"type", "realtime"}}}}).dump())
                .find("\"duration_min\":5.0"),
            std::string::npos);
}

}  // namespace
}  // namespace osrefine_test
