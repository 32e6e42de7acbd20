// Starting, watching and stopping the suite's child processes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace kestrum::pro_exec {

struct Spawn {
  std::string path;               // the executable; a name without "/" is looked up on $PATH
  std::vector<std::string> args;  // arguments after argv[0]
  std::string cwd;                // working directory; empty keeps the caller's
  bool new_group = false;         // own process group (id = its pid)
  bool merge_stderr = false;      // stderr into the collected output, else /dev/null
  std::vector<int> pass_fds;      // handed to the child as descriptors 3, 4, ...
  std::vector<std::string> env;   // "NAME=value" added to the caller's environment
  // When set (and stderr not merged), each line the child writes on standard
  // error, without its newline and cut at kLineLimit bytes, while wait() runs.
  std::function<void(const std::string&)> stderr_line{};
};

/// How a child ended and what it wrote on standard output.
struct Outcome {
  int wait_status = 0;
  std::string output;
  bool ok() const;                 // exited with status 0
  std::string describe() const;   // "exit status 3", "signal: killed"
};

/// A running child whose standard output is collected. Only the last
/// `kOutputLimit` bytes are kept, so a chatty long-lived child cannot grow the
/// launcher without bound.
class Child {
public:
  static constexpr std::size_t kOutputLimit = 64 * 1024;
  static constexpr std::size_t kLineLimit = 4096;

  /// Starts the child (stdin from /dev/null). Throws std::system_error with a
  /// message like "fork/exec /x: No such file or directory" when it cannot start.
  explicit Child(const Spawn& spawn);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  /// Collects output until the child ends and reaps it. `before_reap` runs
  /// while the ended child still holds its pid (and so its process group id):
  /// whoever forgets the pid there can never signal a stranger who gets it next.
  /// Call once.
  Outcome wait(const std::function<void()>& before_reap = {});

private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;  // standard error, when lines of it are wanted
  std::function<void(const std::string&)> stderr_line_;
};

/// Runs a command to its end and returns what it printed.
Outcome run_to_end(const Spawn& spawn);

/// Logs "hello linux".
void Platform_print();

/// Sends SIGINT to the process group `pid`; logs the effective group id first.
std::error_code Stop_process(pid_t pid);

/// The lower-case name of a signal as the logs show it: "interrupt", "terminated".
std::string signal_name(int sig);

}  // namespace kestrum::pro_exec
