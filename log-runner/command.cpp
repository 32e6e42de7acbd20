#include "command.h"

#include "archive.h"
#include "fs_util.h"
#include "history.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum::log {

namespace mt = kestrum::log::maintenance;

namespace {

// The child a forwarded signal goes to; 0 while there is none.
volatile sig_atomic_t g_child_pid = 0;

// Big pipe reads and a big pipe keep system calls and context switches few,
// so capturing costs little more than the child writing to a file itself.
// The log may grow past its limit by at most one chunk before it is rotated.
constexpr std::size_t kChunkBytes = 65536;
constexpr int kPipeBytes = 1048576;

void on_termination_signal(int signal_number) {
  const pid_t child = g_child_pid;
  if (child > 0) ::kill(child, signal_number);
}

int open_log(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool write_chunk(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void exec_child(const std::vector<std::string>& command, int pipe_write) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  // Every other descriptor the runner opened is close-on-exec.
  if (::dup2(pipe_write, STDOUT_FILENO) < 0 || ::dup2(pipe_write, STDERR_FILENO) < 0) ::_exit(127);
  std::vector<char*> args;
  for (const auto& word : command) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

int map_wait_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Copies the pipe into the log until the child closes its end. Once writing
// has failed the rest is read and dropped, so the child never blocks.
void drain_into_log(int pipe_read, int log_fd, const std::string& log_path,
                    const std::string& log_root, mt::LogSettingsCache& settings) {
  std::vector<char> buffer(kChunkBytes);
  bool writing = log_fd >= 0;
  for (;;) {
    const ssize_t n = ::read(pipe_read, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!writing) continue;
    const mt::LogSettings& limits = settings.get();
    if (mt::should_rotate(log_fd, limits.file_max_bytes) && !mt::export_snapshot_in_progress(log_root)) {
      ::close(log_fd);
      log_fd = -1;
      if (mt::rotate_current_log(log_path, log_root, limits.total_max_bytes, limits.keep_free_bytes))
        log_fd = open_log(log_path);
      writing = log_fd >= 0;
      if (!writing) continue;
    }
    writing = write_chunk(log_fd, buffer.data(), static_cast<std::size_t>(n));
  }
  if (log_fd >= 0) ::close(log_fd);
}

}  // namespace

void forward_termination_signals() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: interrupted calls return EINTR and are retried here
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

int execute_command(const std::vector<std::string>& command, const std::string& log_path,
                    const std::string& log_root, mt::LogSettingsCache& settings) {
  const std::size_t slash = log_path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !mt::make_dir_recursive(log_path.substr(0, slash)))
    return kExitMakeDirFailed;
  const int log_fd = open_log(log_path);
  if (log_fd < 0) return kExitOpenLogFailed;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ::close(log_fd);
    return kExitPipeFailed;
  }
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);  // best effort: the default works too

  // Termination signals wait until the child's pid is known, so none is lost
  // between the fork and the moment the handler can forward it.
  sigset_t termination;
  sigset_t previous;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGINT);
  ::sigprocmask(SIG_BLOCK, &termination, &previous);
  const pid_t child = ::fork();
  if (child == 0) exec_child(command, fds[1]);
  if (child > 0) g_child_pid = child;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    ::close(log_fd);
    return kExitForkFailed;
  }

  drain_into_log(fds[0], log_fd, log_path, log_root, settings);
  ::close(fds[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  g_child_pid = 0;
  return waited < 0 ? 1 : map_wait_status(status);
}

}  // namespace kestrum::log
