// The suite's children: the hub ("backend"), the plugin clients and, in the
// session launcher, the console ("frontend").
//
// Each hub and plugin child runs in a process group of its own with its
// executable's folder as working directory; one thread per child waits for it
// and logs its output. A hub or plugin child that ends while the suite runs is
// started again, after a pause that doubles (up to half a minute) while it
// keeps ending soon after its start: the other children and the console go on,
// and the plugin clients reconnect to a restarted hub by themselves. Once
// stopping has begun nothing new is started, so a quit signal that arrives
// before a child exists simply skips that child. A child's pid is forgotten
// before it is reaped, so a stop never signals a process group that is no
// longer ours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "launch_config.h"

namespace kestrum::launcher {

/// A listening socket the hub is handed, with its role ("http" or "websocket").
struct HubSocket {
  int fd;
  std::string name;
};

class Supervisor {
public:
  explicit Supervisor(LaunchTables tables) : tables_(std::move(tables)) {}

  /// Starts the hub on a thread of its own and returns.
  void run_backend();

  /// Starts every plugin client (each is running when this returns) and a
  /// watching thread per plugin.
  void run_plugins();

  /// The hub, one second for it to bind its ports, then the plugin clients.
  void start_suite();

  /// Runs the console in the launcher's own process group and waits for it.
  void run_frontend_and_wait();

  /// From now on nothing is started. Returns false if already stopping.
  bool begin_stopping();

  /// SIGINT to every plugin's process group.
  void stop_plugins();

  /// SIGINT to the hub's process group.
  void stop_backend();

  /// Waits up to `grace` for the process groups that were sent SIGINT to empty,
  /// then sends SIGTERM to what is left: a shell's background jobs ignore
  /// SIGINT and would otherwise outlive the suite.
  void end_leftovers(std::chrono::milliseconds grace);

  /// SIGKILL to the console process itself.
  void kill_frontend();

  bool stopping();

  /// Chooses the hub's ports from `wanted`, listens on them (the hub is handed
  /// these sockets at every start) and writes them, with the request time
  /// budget, to the interface configuration. False (and logged) when no free
  /// pair was found.
  bool publish_ports(const std::string& root, const Network_config& wanted,
                     int request_timeout_seconds = kestrum::kDefaultRequestTimeoutSeconds);

  /// After an orderly stop: removes the interface configuration and the hub's
  /// token, so no client mistakes another program on the port for the hub.
  static void withdraw_ports(const std::string& root);

private:
  // Starts `rec` unless stopping, and a thread that waits for it, logs and
  // restarts it. `quick_ends`: how many runs in a row ended soon after their start.
  void start_and_watch(Exec_cmd& rec, const std::string& log_name, bool own_group, bool is_plugin,
                       int quick_ends = 0);
  // Waits the back-off for `quick_ends`, then starts `rec` again unless stopping.
  void restart_later(Exec_cmd& rec, const std::string& log_name, bool own_group, bool is_plugin,
                     int quick_ends);

  LaunchTables tables_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::condition_variable stop_signal_;  // wakes the restart pauses when stopping begins
  pid_t frontend_pid_ = 0;  // 0 when not running
  std::vector<HubSocket> hub_sockets_;     // held for every start of the hub
  std::vector<pid_t> interrupted_groups_;  // sent SIGINT by the stop
};


/// Logs "main alive" every `seconds`, for as long as the process runs.
void start_alive_log(int seconds);

}  // namespace kestrum::launcher
