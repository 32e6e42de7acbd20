#include "supervisor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <chrono>
#include <thread>

#include "ports.h"
#include "pro_exec.h"
#include "root_dir.h"
#include "run_log.h"

namespace fs = std::filesystem;

namespace kestrum::launcher {
namespace {

// What a child says on standard error (the hub's refusals, a crash report)
// goes into the launcher's run log line by line, so it is kept, size-limited
// and rotated with the rest.
pro_exec::Spawn spawn_of(const Exec_cmd& rec, bool own_group) {
  std::error_code ec;
  fs::path exe = fs::absolute(rec.exec_cmd_method, ec);
  pro_exec::Spawn spawn{exe.string(), rec.exec_cmd_args, exe.parent_path().string(), own_group, false, {}, {}};
  spawn.stderr_line = [name = rec.exec_cmd_name](const std::string& line) {
    runlog::logf("{} stderr: {}", name, line);
  };
  return spawn;
}

// The hub takes its listening sockets the way socket activation passes them.
// LISTEN_PID must be the hub's own pid, known only once it runs: a shell notes
// its own pid and becomes the hub.
void hand_sockets(pro_exec::Spawn& spawn, const std::vector<HubSocket>& sockets) {
  std::vector<std::string> args = {"-c", "LISTEN_PID=$$; export LISTEN_PID; exec \"$0\" \"$@\"",
                                   spawn.path};
  args.insert(args.end(), spawn.args.begin(), spawn.args.end());
  spawn.path = "/bin/sh";
  spawn.args = std::move(args);
  std::string names;
  for (const auto& socket : sockets) {
    spawn.pass_fds.push_back(socket.fd);
    names += (names.empty() ? "" : ":") + socket.name;
  }
  // One token for the launcher's lifetime: a restarted hub takes the one its
  // predecessor wrote, so open consoles keep working.
  spawn.env = {"LISTEN_FDS=" + std::to_string(sockets.size()), "LISTEN_FDNAMES=" + names,
               "KESTRUM_HUB_KEEP_TOKEN=1"};
}

void report_stop_error(const std::string& line, const std::error_code& err) {
  runlog::log(line);
  std::cerr << err.message() << std::endl;
}

}  // namespace

// A run this long counts as a good one: the next restart comes after the first pause again.
constexpr std::chrono::seconds kSteadyRun{60};
constexpr std::chrono::seconds kFirstPause{1}, kLongestPause{30};

// True for the first caller only. Setting the flag under the mutex keeps a thread in restart_later
// from missing the wakeup between its check and its wait.
bool Supervisor::begin_stopping() {
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = !stopping_;
    stopping_ = true;
  }
  stop_signal_.notify_all();
  return first;
}

bool Supervisor::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void Supervisor::start_and_watch(Exec_cmd& rec, const std::string& log_name, bool own_group,
                                 bool is_plugin, int quick_ends) {
  pro_exec::Spawn spawn = spawn_of(rec, own_group);
  // The hub is recognised by the address of its record, so callers must pass tables_.backend_cmd
  // itself, not a copy. Restarts come through here too and hand over the same sockets.
  if (&rec == &tables_.backend_cmd && !hub_sockets_.empty()) hand_sockets(spawn, hub_sockets_);
  std::shared_ptr<pro_exec::Child> child;
  std::string error;
  {
    // Checking the flag, spawning and recording the pid happen under one lock: a stop either
    // prevents the start or finds the pid to signal.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      runlog::logf("{} not started: the suite is stopping", rec.exec_cmd_name);
      return;
    }
    if (is_plugin) runlog::logf("cmd:{} cmd path {}\n", rec.exec_cmd_name, spawn.path);
    try {
      child = std::make_shared<pro_exec::Child>(spawn);
      rec.cmd = child->pid();
    } catch (const std::system_error& e) {
      error = e.what();
    }
  }
  // rec is held by reference and lives in tables_, but log_name has to be copied, since
  // run_backend passes a temporary string.
  std::thread([this, &rec, child, error, log_name, own_group, is_plugin, quick_ends] {
    const auto started = std::chrono::steady_clock::now();
    const std::string name = rec.exec_cmd_name;
    pro_exec::Outcome outcome;
    std::string failure = error;
    if (child) {
      outcome = child->wait([&] {
        std::lock_guard lock(mutex_);
        if (rec.cmd == child->pid()) rec.cmd = 0;
      });
      if (!outcome.ok()) failure = outcome.describe();
    }
    if (is_plugin) {
      if (!failure.empty()) runlog::logf("{} failed with {}\n", name, failure);
      runlog::logf("run_{} output {}\n", name, outcome.output);
      runlog::logf("run_{} output end", name);
    } else {
      if (!failure.empty()) runlog::logf("{} failed with {}\n", log_name, failure);
      runlog::logf("run_{} output {}\n", log_name, outcome.output);
      runlog::logf("run_{} end", log_name);
    }
    // One that could not be started at all will not start the next time either.
    if (!child) return;
    const bool steady = std::chrono::steady_clock::now() - started >= kSteadyRun;
    restart_later(rec, log_name, own_group, is_plugin, steady ? 0 : quick_ends + 1);
  }).detach();
}

void Supervisor::restart_later(Exec_cmd& rec, const std::string& log_name, bool own_group,
                               bool is_plugin, int quick_ends) {
  // Runs ended quickly in a row give pauses of 1, 2, 4, 8 and 16 s; the sixth gives 32, cut to 30.
  // After a steady run quick_ends is 0, and the clamp turns the shift of -1 into 0, so the pause
  // is 1 s. The upper bound keeps the shift from overflowing.
  const auto pause = std::min<std::chrono::seconds>(kFirstPause * (1 << std::clamp(quick_ends - 1, 0, 5)),
                                                    kLongestPause);
  {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    runlog::logf("{} ended; starting it again in {} s", rec.exec_cmd_name, pause.count());
    // The wait releases the mutex, so the stop methods can work during a pause; true means that
    // stopping began.
    if (stop_signal_.wait_for(lock, pause, [this] { return stopping_; })) return;
  }
  // The lock must be gone by now, because start_and_watch takes the same non-recursive mutex.
  start_and_watch(rec, log_name, own_group, is_plugin, quick_ends);
}

void Supervisor::run_backend() {
  runlog::log("Hello run_backend!");
  start_and_watch(tables_.backend_cmd, "backend", true, false);
}

void Supervisor::run_plugins() {
  runlog::log("Hello run_plugins!");
  for (auto& [name, rec] : tables_.plugins_cmd_map) {
    runlog::logf("cmd_name[{}] cmd_struct[{}]\n", name, rec.exec_cmd_method);
    runlog::logf("2 cmd_name[{}] cmd_struct[{}] arg[{}][{}]\n", name, rec.exec_cmd_method,
                 rec.exec_cmd_args.size(), fmt::join(rec.exec_cmd_args, " "));
    start_and_watch(rec, name, true, true);
  }
}

void Supervisor::start_suite() {
  run_backend();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  run_plugins();
}

// Waits on the caller's thread and does not restart the console. A failed spawn is only logged, so
// the caller sees the same return as after a normal end.
void Supervisor::run_frontend_and_wait() {
  runlog::log("Hello run_frontend!");
  pro_exec::Spawn spawn = spawn_of(tables_.frontend_cmd, false);
  std::unique_ptr<pro_exec::Child> child;
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    try {
      child = std::make_unique<pro_exec::Child>(spawn);
      frontend_pid_ = child->pid();
    } catch (const std::system_error& e) {
      failure = e.what();
    }
  }
  pro_exec::Outcome outcome;
  if (child) {
    outcome = child->wait([this] {
      std::lock_guard lock(mutex_);
      frontend_pid_ = 0;  // about to be reaped: its pid may then belong to someone else
    });
    if (!outcome.ok()) failure = outcome.describe();
  }
  if (!failure.empty()) runlog::logf("frontend  failed with {}\n", failure);
  runlog::logf("run_frontend output {}\n", outcome.output);
  runlog::log("run_frontend end");
}

void Supervisor::kill_frontend() {
  std::error_code err;
  {
    // The wait callback clears the pid under this mutex before the console is reaped, so the pid
    // cannot have passed to another process while the lock is held. The test for 0 matters too:
    // kill with pid 0 would signal the launcher's own process group.
    std::lock_guard lock(mutex_);
    if (frontend_pid_ <= 0)
      err = std::make_error_code(std::errc::no_such_process);
    else if (::kill(frontend_pid_, SIGKILL) != 0)
      err = {errno, std::generic_category()};
  }
  if (err) report_stop_error("kill frontend error \n", err);
  runlog::log("kill frontend done \n");
}

void Supervisor::stop_plugins() {
  runlog::log("Stop plugins!");
  std::lock_guard lock(mutex_);
  for (auto& [name, rec] : tables_.plugins_cmd_map) {
    runlog::logf("cmd_name[{}] cmd_struct[{}] {}\n", name, rec.exec_cmd_method, rec.cmd ? rec.exec_cmd_method : "");
    // Also the case for a plugin that has ended and is waiting out its restart pause.
    if (rec.cmd == 0) {
      runlog::log("[Stop plugins!] cmd empty\n");
      continue;
    }
    if (auto err = pro_exec::Stop_process(rec.cmd)) {
      runlog::logf("kill {} error {} \n", name, err.message());
      std::cerr << err.message() << std::endl;
    } else {
      // Kept because rec.cmd returns to 0 when the plugin ends, while other members of its group
      // may live on; end_leftovers uses this pid as the group id.
      interrupted_groups_.push_back(rec.cmd);
    }
    runlog::logf("kill {} done \n", name);
  }
}

void Supervisor::stop_backend() {
  std::error_code err;
  {
    std::lock_guard lock(mutex_);
    if (tables_.backend_cmd.cmd == 0) {
      runlog::log("backend was never started");
    } else {
      err = pro_exec::Stop_process(tables_.backend_cmd.cmd);
      if (!err) interrupted_groups_.push_back(tables_.backend_cmd.cmd);
    }
  }
  if (err) report_stop_error("kill backend error \n", err);
  runlog::log("kill backend done \n");
}

void Supervisor::end_leftovers(std::chrono::milliseconds grace) {
  std::vector<pid_t> groups;
  {
    std::lock_guard lock(mutex_);
    // Work on a copy without the mutex: the watching threads need it to reap their children, and
    // an unreaped child keeps its group present.
    groups = interrupted_groups_;
  }
  auto present = [](pid_t group) { return ::kill(-group, 0) == 0; };
  // One deadline serves all groups: with a grace of 2 s, three stubborn groups take about 2 s
  // together, not 6.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (pid_t group : groups)
    while (present(group) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (pid_t group : groups) {
    if (!present(group)) continue;
    runlog::logf("process group {} outlived the interrupt; terminating it", group);
    ::kill(-group, SIGTERM);
  }
}

bool Supervisor::publish_ports(const std::string& root, const Network_config& wanted,
                               int request_timeout_seconds) {
  std::vector<int> http_fds, ws_fds;
  auto [http, ws] = find_available_ports(wanted, &http_fds, &ws_fds);
  if (http_fds.empty() || ws_fds.empty()) {
    for (int fd : http_fds) ::close(fd);
    for (int fd : ws_fds) ::close(fd);
    runlog::logf("no free port pair from http_port {} and websocket_port {}", wanted.Http_port,
                 wanted.Websocket_port);
    return false;
  }
  hub_sockets_.clear();
  // A new suite starts with a new token: the first hub writes it.
  std::error_code gone;
  fs::remove(fs::path(root) / "config" / "hub.token", gone);
  for (int fd : http_fds) hub_sockets_.push_back({fd, "http"});
  for (int fd : ws_fds) hub_sockets_.push_back({fd, "websocket"});
  runlog::logf("[find_available_port] http_port {} ws_port {}", http, ws);
  if (auto err = save_intf_config(root, {{http, ws}, request_timeout_seconds}); !err.empty()) runlog::logf("Error while saving. {}\n", err);
  return true;
}

void Supervisor::withdraw_ports(const std::string& root) {
  // A client that finds these after the stop would send the token to whoever
  // takes the port next; without them it says at once that no hub runs.
  for (const char* file : {IntfConfigFilePath, "./config/hub.token"}) {
    const std::string path = runlog::join_root(root, file);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      runlog::logf("cannot remove {}: {}", path, std::strerror(errno));
  }
}

void start_alive_log(int seconds) {
  std::thread([seconds] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      runlog::log("main alive");
    }
  }).detach();
}

}  // namespace kestrum::launcher
