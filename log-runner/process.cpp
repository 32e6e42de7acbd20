/*
 * Starts helper programs with posix_spawnp and reduces their end to ok, failed or missing. spawn()
 * sets up the child's three standard streams and reports a start error in Started; wait_for()
 * turns that error or the exit status into a Ran. A pipeline is two such children joined by a pipe
 * that the parent must close before it waits.
 */
#include "process.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum::log::maintenance {

namespace {

struct Started {
  pid_t pid = -1;
  int error = 0;  // posix_spawnp's error when pid is -1 (ENOENT: not on $PATH)
};

// Starts `argv` with the given standard input and output (-1 = /dev/null);
// standard error always goes to /dev/null.
Started spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
  // The pointers lead into the strings of `argv`, which must outlive the spawn call; the list ends
  // with a null pointer, as exec requires.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Started started;
  started.error = ::posix_spawnp(&started.pid, args[0], &actions, nullptr, args.data(), environ);
  if (started.error != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

Ran wait_for(const Started& started) {
  if (started.pid < 0) return started.error == ENOENT ? Ran::missing : Ran::failed;
  int status = 0;
  while (::waitpid(started.pid, &status, 0) < 0) {
    if (errno != EINTR) return Ran::failed;
  }
  // A program ended by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ran::ok : Ran::failed;
}

}  // namespace

Ran run_quietly(const std::vector<std::string>& argv) { return wait_for(spawn(argv, -1, -1)); }

Ran run_pipeline_quietly(const std::vector<std::string>& producer,
                         const std::vector<std::string>& consumer, int out_fd) {
  int fds[2];
  // Close-on-exec keeps stray pipe ends out of the children; the copies made by dup2 stay open. A
  // consumer that inherited the write end would never see the end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Ran::failed;
  // The consumer first: when it is missing, the producer never starts.
  const Started second = spawn(consumer, fds[0], out_fd);
  const Started first = second.pid < 0 ? second : spawn(producer, -1, fds[1]);
  ::close(fds[0]);
  ::close(fds[1]);
  // A consumer that did not start leaves no producer to wait for, and second_ran then decides
  // between missing and failed. If only the producer can't start, the running consumer reads an
  // empty input and is still waited for.
  const Ran first_ran = second.pid < 0 ? Ran::failed : wait_for(first);
  const Ran second_ran = wait_for(second);
  if (second_ran == Ran::missing || first_ran == Ran::missing) return Ran::missing;
  return first_ran == Ran::ok && second_ran == Ran::ok ? Ran::ok : Ran::failed;
}

}  // namespace kestrum::log::maintenance
