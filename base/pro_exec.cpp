#include "pro_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "run_log.h"

extern char** environ;

namespace kestrum::pro_exec {
namespace {

// Owns a spawn attribute set and file-action list for one posix_spawn call.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

void append_bounded(std::string& out, const char* data, std::size_t n) {
  out.append(data, n);
  // Drops from the front, so the newest output stays: 65000 bytes held plus 8192 new ones make
  // 73192, and the oldest 7656 go.
  if (out.size() > Child::kOutputLimit) out.erase(0, out.size() - Child::kOutputLimit);
}

// Hands each complete line of `pending` + `data` on; a line longer than the
// limit goes in pieces. What follows the last newline waits for more.
void split_lines(std::string& pending, const char* data, std::size_t n,
                 const std::function<void(const std::string&)>& line) {
  pending.append(data, n);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pending.find('\n', start);
    if (end == std::string::npos) break;
    for (std::size_t piece = start; piece < end || piece == start; piece += Child::kLineLimit)
      line(pending.substr(piece, std::min(end - piece, Child::kLineLimit)));
    start = end + 1;
  }
  pending.erase(0, start);
  while (pending.size() >= Child::kLineLimit) {
    line(pending.substr(0, Child::kLineLimit));
    pending.erase(0, Child::kLineLimit);
  }
}

}  // namespace

bool Outcome::ok() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string Outcome::describe() const {
  // The signal test comes first because WEXITSTATUS has a meaning only for a child that exited by
  // itself.
  if (WIFSIGNALED(wait_status)) return "signal: " + signal_name(WTERMSIG(wait_status));
  return "exit status " + std::to_string(WEXITSTATUS(wait_status));
}

std::string signal_name(int sig) {
  switch (sig) {
    // Fixed texts for the common signals, since what strsignal returns can depend on the locale.
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    case SIGKILL: return "killed";
    default: break;
  }
  std::string name = strsignal(sig);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

Child::Child(const Spawn& spawn) : stderr_line_(spawn.stderr_line) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  int err_fds[2] = {-1, -1};
  const bool err_lines = stderr_line_ && !spawn.merge_stderr;
  if (err_lines && ::pipe2(err_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  SpawnSetup setup;
  // The launcher blocks its quit signals; its children must start with a clean slate.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spawn.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDOUT_FILENO);
  if (spawn.merge_stderr)
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDERR_FILENO);
  else if (err_lines)
    posix_spawn_file_actions_adddup2(&setup.actions, err_fds[1], STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!spawn.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spawn.cwd.c_str());
  for (std::size_t i = 0; i < spawn.pass_fds.size(); ++i)
    posix_spawn_file_actions_adddup2(&setup.actions, spawn.pass_fds[i], 3 + static_cast<int>(i));
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const auto& e : spawn.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spawn.path.c_str()));
  for (const auto& a : spawn.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int rc = posix_spawnp(&pid_, spawn.path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  ::close(pipe_fds[1]);
  if (err_lines) ::close(err_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    if (err_lines) ::close(err_fds[0]);
    pid_ = -1;
    throw std::system_error(rc, std::generic_category(), "fork/exec " + spawn.path);
  }
  out_fd_ = pipe_fds[0];
  err_fd_ = err_fds[0];
}

Child::~Child() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

Outcome Child::wait(const std::function<void()>& before_reap) {
  Outcome outcome;
  std::string err_pending;
  const auto take = [&](int fd, const char* data, std::size_t n) {
    if (fd == out_fd_) append_bounded(outcome.output, data, n);
    else split_lines(err_pending, data, n, stderr_line_);
  };
  // Watch the process itself too: a grandchild that inherited a pipe must not
  // keep us from noticing that the child ended.
  int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  char buf[8192];
  int open_fds[2] = {out_fd_, err_fd_};
  const auto still_open = [&] { return open_fds[0] >= 0 || open_fds[1] >= 0; };
  while (still_open()) {
    pollfd fds[3] = {{open_fds[0], POLLIN, 0}, {open_fds[1], POLLIN, 0}, {pid_fd, POLLIN, 0}};
    int n = ::poll(fds, pid_fd >= 0 ? 3 : 2, -1);  // negative descriptors are skipped
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool read_any = false;
    for (int i = 0; i < 2; ++i) {
      if (open_fds[i] < 0 || fds[i].revents == 0) continue;
      read_any = true;
      ssize_t got = ::read(open_fds[i], buf, sizeof buf);
      if (got > 0) take(open_fds[i], buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) open_fds[i] = -1;
    }
    if (!read_any && pid_fd >= 0 && fds[2].revents != 0) {
      // Ended: take what is already buffered, without waiting for more.
      for (int& fd : open_fds) {
        if (fd < 0) continue;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ssize_t got;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) take(fd, buf, static_cast<std::size_t>(got));
        fd = -1;
      }
    }
  }
  if (!err_pending.empty()) stderr_line_(err_pending);
  if (pid_fd >= 0) ::close(pid_fd);
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  if (before_reap) before_reap();
  while (::waitpid(pid_, &outcome.wait_status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

Outcome run_to_end(const Spawn& spawn) {
  Child child(spawn);
  return child.wait();
}

void Platform_print() { runlog::log("hello linux"); }

std::error_code Stop_process(pid_t pid) {
  runlog::logf("unix.Getegid {}", ::getegid());
  // Zero has to be refused because kill would then signal the caller's own group, and a negated
  // negative value would name a single process.
  if (pid <= 0) return std::make_error_code(std::errc::no_such_process);
  if (::kill(-pid, SIGINT) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace kestrum::pro_exec
