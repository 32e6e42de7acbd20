// kestrumdeamon: the suite as the system service "kestrum". Chooses the hub's
// ports, starts the hub and the plugin clients, reports readiness to the
// service manager and stops the children on SIGINT or SIGTERM.
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "build_info.h"
#include "launch_config.h"
#include "pro_exec.h"
#include "quit_events.h"
#include "root_dir.h"
#include "run_log.h"
#include "supervisor.h"

using namespace kestrum;
using namespace kestrum::launcher;

namespace {

// Returns the exit status of the service flow.
int service_flow(const std::string& root, QuitEvents& quit) {
  runlog::log("Got Run CMD");
  get_user_authority();

  // Signals are taken from here on; one that comes before the children exist
  // skips them.
  quit.listen_for_signals();
  App_config cfg = read_app_config(root);
  // Lives as long as the process: the watching threads are detached and may
  // still use it after this function returned, until main ends with _Exit.
  static Supervisor suite(load_cmd_setting(cfg, root, false));

  // Without ports nothing starts and readiness is never reported, so the
  // service manager sees the start fail.
  if (!suite.publish_ports(root, cfg.Network, cfg.Request_timeout_seconds)) return EXIT_FAILURE;

  std::thread([&quit, root] {
    QuitReason reason = quit.wait_reason();
    runlog::logf("received signal: {}\n", pro_exec::signal_name(reason.signal));
    runlog::log("quit_process");
    suite.begin_stopping();
    suite.stop_plugins();
    suite.stop_backend();
    suite.end_leftovers(std::chrono::seconds(3));
    Supervisor::withdraw_ports(root);
    quit.raise_done();
  }).detach();

  suite.start_suite();
  runlog::log("have run backend and plugins");
  if (!suite.stopping()) sd_notify(0, "READY=1");
  start_alive_log(30);

  quit.wait_done();
  runlog::log("kestrum launcher exit");
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  // The service has no desktop user of its own: the agent asks logind for the
  // one on seat0 whenever a script acts in the desktop session. A SUDO_USER
  // from whoever started this by hand would pin the wrong one.
  ::unsetenv("SUDO_USER");
  block_quit_signals();
  std::string root = runlog::root_dir(argv[0]);
  runlog::logf("kestrumdeamon! rootDir {}", root);
  if (auto err = runlog::setup(runlog::join_root(root, "/log/kestrumdeamon.log")); !err.empty())
    runlog::logf("log file unavailable: {}", err);
  runlog::logf("Hello Kestrum Daemon! {}", root);
  runlog::logf("build info BuildTime={}", BuildTime);
  runlog::logf("build info BuildVersion={}", BuildVersion);
  pro_exec::Platform_print();
  if (argc > 1) runlog::logf("os.Args[1] {}", argv[1]);
  runlog::log("linux");

  QuitEvents quit;
  int status = service_flow(root, quit);

  runlog::log("End Kestrum Daemon!");
  runlog::close();
  // Child-watching threads may still be blocked on their children; end without
  // unwinding them.
  std::_Exit(status);
}
