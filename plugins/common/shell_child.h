// A command line run through the system shell ("/bin/sh -c"), the way every
// feature script is run. Started with posix_spawn and reaped with waitpid, so
// no signal disposition of the calling process changes while it runs (system()
// would ignore SIGINT in the whole agent for as long as a script takes).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

class ShellChild {
 public:
  enum class Output { inherit, pipe };

  /// Starts "sh -c command"; with Output::pipe its standard output is read
  /// through output(), else it shares ours. `env` ("NAME=value") replaces or
  /// adds those variables of our environment for the child only.
  ShellChild(const std::string& command, Output output, const std::vector<std::string>& env = {});
  /// Starts the program `argv[0]` (looked up on PATH) with exactly these
  /// arguments, no shell between.
  ShellChild(const std::vector<std::string>& argv, Output output, const std::vector<std::string>& env = {});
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
  void start(const char* path, const std::vector<std::string>& argv, Output output,
             const std::vector<std::string>& env);

  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int status_ = -1;
};

/// The standard output of the program `argv` (no shell), empty when it could
/// not start; its standard error is ours.
std::string capture_program(const std::vector<std::string>& argv);

/// Runs "sh -c command" with `text` on its standard input and our standard
/// output, to its end: the raw wait status, -1 when it could not be started.
/// A command that exits without reading all of it costs no SIGPIPE.
int run_shell_with_input(const std::string& command, const std::string& text,
                         const std::vector<std::string>& env = {});

/// Runs `command` to its end with our standard output: the raw wait status,
/// -1 when it could not be started.
int run_shell(const std::string& command);
