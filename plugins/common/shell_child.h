// A command line run through the system shell ("/bin/sh -c"), the way every
// feature script is run. Started with posix_spawn and reaped with waitpid, so
// no signal disposition of the calling process changes while it runs (system()
// would ignore SIGINT in the whole agent for as long as a script takes).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class ShellChild {
 public:
  enum class Output { inherit, pipe };

  /// Starts "sh -c command"; with Output::pipe its standard output is read
  /// through output(), else it shares ours.
  ShellChild(const std::string& command, Output output);
  /// Waits for the child when wait() was not called.
  ~ShellChild();
  ShellChild(const ShellChild&) = delete;
  ShellChild& operator=(const ShellChild&) = delete;

  bool started() const { return pid_ > 0; }
  /// The read end of the output pipe; null without one or when not started.
  FILE* output() const { return output_; }
  /// Closes the output pipe, waits for the end and answers the raw wait
  /// status; -1 when the child never started.
  int wait();

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int status_ = -1;
};

/// Runs `command` to its end with our standard output: the raw wait status,
/// -1 when it could not be started.
int run_shell(const std::string& command);
