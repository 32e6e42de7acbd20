#include "shell_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Our environment with `overrides` ("NAME=value") in place of those names.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    const std::size_t name_length = eq == nullptr ? std::strlen(*entry) : static_cast<std::size_t>(eq - *entry) + 1;
    bool replaced = false;
    for (const auto& o : overrides) replaced |= o.compare(0, name_length, *entry, name_length) == 0;
    if (!replaced) env.emplace_back(*entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ShellChild::ShellChild(const std::string& command, Output output, const std::vector<std::string>& env) {
  start("/bin/sh", {"sh", "-c", command}, output, env);
}

ShellChild::ShellChild(const std::vector<std::string>& argv, Output output, const std::vector<std::string>& env) {
  if (!argv.empty()) start(nullptr, argv, output, env);
}

void ShellChild::start(const char* path, const std::vector<std::string>& argv_texts, Output output,
                       const std::vector<std::string>& env) {
  int fds[2] = {-1, -1};
  if (output == Output::pipe && ::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == Output::pipe) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> args = argv_texts;
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> env_texts;
  if (!env.empty()) env_texts = merged_environment(env);
  std::vector<char*> envp = pointers(env_texts);
  char** child_env = env.empty() ? environ : envp.data();
  const int error = path != nullptr ? posix_spawn(&pid_, path, &actions, nullptr, argv.data(), child_env)
                                    : posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), child_env);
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

int run_shell_with_input(const std::string& command, const std::string& text, const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  std::vector<std::string> args = {"sh", "-c", command};
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> env_texts = merged_environment(env);
  std::vector<char*> envp = pointers(env_texts);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (error != 0) {
    ::close(fds[1]);
    return -1;
  }
  // SIGPIPE is held back on this thread while writing, so a command that
  // exits without reading cannot end the host process.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  // Discard a SIGPIPE raised by this write before unblocking it.
  timespec no_wait{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return got == pid ? status : -1;
}

std::string capture_program(const std::vector<std::string>& argv) {
  ShellChild child(argv, ShellChild::Output::pipe);
  std::string text;
  if (FILE* pipe = child.output()) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  }
  child.wait();
  return text;
}

int run_shell(const std::string& command) { return ShellChild(command, ShellChild::Output::inherit).wait(); }
