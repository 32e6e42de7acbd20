/*
 * Runs one command line through /bin/sh and reaps the child. The constructor spawns it and records
 * a failure as a negative pid_, which makes wait() answer -1 without waiting. wait() keeps the
 * status and resets pid_, so the destructor's call after it has nothing left to do.
 */
#include "shell_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

ShellChild::ShellChild(const std::string& command, Output output) {
  int fds[2] = {-1, -1};
  if (output == Output::pipe && ::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == Output::pipe) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  const int error = posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv),
                                environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output == Output::pipe) {
    ::close(fds[1]);
    if (error == 0) output_ = ::fdopen(fds[0], "r");
    if (output_ == nullptr) ::close(fds[0]);
  }
  if (error != 0) {
    pid_ = -1;
    errno = error;
  }
}

ShellChild::~ShellChild() { wait(); }

int ShellChild::wait() {
  // Close the read end first: a child still writing into a full pipe would otherwise block, and
  // the wait below would never end.
  if (output_ != nullptr) {
    std::fclose(output_);
    output_ = nullptr;
  }
  if (pid_ > 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    status_ = got == pid_ ? status : -1;
    pid_ = -1;
  }
  return status_;
}

int run_shell(const std::string& command) { return ShellChild(command, ShellChild::Output::inherit).wait(); }
