// kestrumlauncher: the suite in the desktop session. One instance per root.
// Starts the hub and the plugin clients itself, or has the service "kestrum" do
// it (daemon mode), runs the console, and shuts down when the console ends or
// on SIGINT or SIGTERM.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "build_info.h"
#include "daemon_ctrl.h"
#include "launch_config.h"
#include "ports.h"
#include "pro_exec.h"
#include "quit_events.h"
#include "root_dir.h"
#include "run_log.h"
#include "supervisor.h"

using namespace kestrum;
using namespace kestrum::launcher;

namespace {

std::atomic<bool> kestrum_quit_start{false};

// Waits up to ten seconds for the hub (started by the service) to listen on the
// HTTP port the service published.
void check_backend_ready(const std::string& root) {
  int port = read_intf_config(runlog::join_root(root, IntfConfigFilePath)).cfg.Network.Http_port;
  runlog::logf("check_backend_ready : {}", port);
  int attempt = 1;
  for (;; ++attempt) {
    runlog::logf("check_backend_ready check port :{},{}", attempt, port);
    bool listening = port > 0 && !check_port(port);
    if (listening || attempt == 10) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  runlog::logf("check_backend_ready end :{}", attempt);
}

// Returns the held lock's descriptor, or ends the process with status 1.
int take_instance_lock(const std::string& root) {
  std::string path = runlog::join_root(root, "/kestrumlauncher.lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    runlog::logf("Error while locking file {}\n", std::strerror(errno));
    std::exit(EXIT_FAILURE);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      runlog::log("Another instance of the program is already running\n");
    else
      runlog::logf("Error while locking file {}\n", std::strerror(errno));
    std::exit(EXIT_FAILURE);
  }
  return fd;
}

}  // namespace

int main(int, char** argv) {
  block_quit_signals();
  std::string root = runlog::root_dir(argv[0]);
  runlog::logf("Launcher! rootDir {}", root);
  int lock_fd = take_instance_lock(root);

  if (auto err = runlog::setup(runlog::join_root(root, "/log/kestrumlauncher.log")); !err.empty())
    runlog::logf("log file unavailable: {}", err);
  runlog::logf("Hello Kestrum Launcher! {}", root);
  runlog::logf("build info BuildTime={}", BuildTime);
  runlog::logf("build info BuildVersion={}", BuildVersion);
  pro_exec::Platform_print();

  kestrum_quit_start = false;
  get_user_authority();
  QuitEvents quit;
  quit.listen_for_signals();

  App_config cfg = read_app_config(root);
  bool deamon_mode = cfg.Daemon_mode;
  runlog::logf("deamon_mode {}", deamon_mode);
  Supervisor suite(load_cmd_setting(cfg, root, true));

  std::thread([&] {
    QuitReason reason = quit.wait_reason();
    if (reason.frontend_ended)
      runlog::log("frontend_quit\n");
    else
      runlog::logf("received signal: {}\n", pro_exec::signal_name(reason.signal));
    kestrum_quit_start = true;
    suite.begin_stopping();
    suite.kill_frontend();
    if (deamon_mode) {
      daemon_ctrl::Stop_daemon(false);
    } else {
      suite.stop_plugins();
      suite.stop_backend();
      suite.end_leftovers(std::chrono::seconds(3));
      Supervisor::withdraw_ports(root);
    }
    quit.raise_done();
  }).detach();

  if (deamon_mode) {
    daemon_ctrl::Run_daemon();
    check_backend_ready(root);
  } else {
    // The service must not hold the ports or run a second set of children.
    daemon_ctrl::Stop_daemon(true);
    if (!suite.publish_ports(root, cfg.Network, cfg.Request_timeout_seconds)) {
      runlog::close();
      ::close(lock_fd);
      std::_Exit(EXIT_FAILURE);
    }
    suite.start_suite();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  std::thread([&] {
    suite.run_frontend_and_wait();
    if (!kestrum_quit_start) {
      runlog::log("kestrum_quit not start trigger signal\n");
      quit.post({true, 0});
    }
  }).detach();
  start_alive_log(5);

  quit.wait_done();
  runlog::log("kestrum launcher exit");
  runlog::close();
  ::close(lock_fd);
  std::_Exit(EXIT_SUCCESS);
}
