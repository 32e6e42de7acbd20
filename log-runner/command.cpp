#include "command.h"

#include "archive.h"
#include "fs_util.h"
#include "history.h"
#include "piece_compressor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kestrum::log {

namespace mt = kestrum::log::maintenance;

namespace {

// The child a forwarded signal goes to; 0 while there is none.
volatile sig_atomic_t g_child_pid = 0;

// A big pipe keeps context switches few, so capturing costs little more than
// the child writing to a file itself. The log may grow past its limit by at
// most one chunk before it is rotated.
constexpr std::size_t kChunkBytes = 65536;
constexpr int kPipeBytes = 1048576;
// Pieces that wait for a compressor thread before capture waits for them.
constexpr std::size_t kPiecesWaiting = 32;

// To the child's whole process group, so what the command started ends too.
void on_termination_signal(int signal_number) {
  const int saved = errno;  // the interrupted code may be about to read it
  const pid_t child = g_child_pid;
  if (child > 0) ::kill(-child, signal_number);
  errno = saved;
}

// Not opened for appending: splice(2) refuses such files. Every write seeks
// the end under a lock instead (see Capture::append_to).
int open_log(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
}

// The file the run's log path names, as this runner writes it. Several
// runners may capture into one current log (a started single run collects
// several commands). Every append, and a rotation's rename, happens under an
// exclusive flock on the file; whoever takes the lock first checks that its
// descriptor still names the path and otherwise follows to the new file. So a
// runner never writes into a piece another one has rotated away (and is
// compressing), and seeking the end and writing there is one step.
class CurrentLog {
 public:
  CurrentLog(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~CurrentLog() { close(); }
  CurrentLog(const CurrentLog&) = delete;
  CurrentLog& operator=(const CurrentLog&) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

  // Takes the lock on the file the path names now; false (no lock) when it
  // cannot be opened any more.
  bool lock() {
    while (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return false;
      struct stat held {}, named {};
      if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev)
        return true;
      // Rotated away by another runner: its piece is complete; go on in the new file.
      close();
      fd_ = open_log(path_);
    }
    return false;
  }
  void unlock() {
    const int saved = errno;
    ::flock(fd_, LOCK_UN);
    errno = saved;
  }
  // After this runner renamed the locked file away: a new one at the path
  // (the old descriptor closes, and its lock with it).
  void reopen() {
    close();
    fd_ = open_log(path_);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_;
};

// The append lock for one chunk.
class AppendLock {
 public:
  explicit AppendLock(CurrentLog& log) : log_(log), held_(log.lock()) {}
  ~AppendLock() {
    if (held_) log_.unlock();
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  bool held() const { return held_; }

 private:
  CurrentLog& log_;
  bool held_;
};

bool write_all(int fd, const char* data, std::size_t size) {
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

[[noreturn]] void exec_child(const std::vector<std::string>& command, int pipe_write, pid_t runner) {
  // A command never outlives its runner: its own group takes the signals the
  // runner passes on, and the kernel ends it should the runner die unasked
  // (SIGKILL, a crash). The parent-death signal is lost if the runner ended
  // before it was set; then the parent is no longer the runner.
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != runner) ::_exit(127);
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

// Moves the command's output from the pipe into the log: with splice(2) the
// bytes stay in the kernel; where the kernel refuses it for this file, they
// are read and written.
class Capture {
 public:
  enum class Moved { some, none_yet, end, failed };

  explicit Capture(int pipe_read) : pipe_(pipe_read) {}

  // Waits for output. Answers false once the child closed its end and
  // everything was taken.
  bool wait_for_output() {
    pollfd ready{pipe_, POLLIN, 0};
    for (;;) {
      const int n = ::poll(&ready, 1, -1);
      if (n > 0) return (ready.revents & POLLIN) != 0;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  // Appends what the pipe holds, `most` bytes at most, to the log.
  Moved append_to(CurrentLog& log, std::size_t most) {
    if (splicing_) {
      AppendLock lock(log);
      if (!lock.held()) return Moved::failed;
      const int log_fd = log.fd();
      if (::lseek(log_fd, 0, SEEK_END) < 0) return Moved::failed;
      // Never blocks on the pipe while holding the lock.
      const ssize_t n = ::splice(pipe_, nullptr, log_fd, nullptr, most,
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n > 0) return Moved::some;
      if (n == 0) return Moved::end;
      if (errno == EAGAIN || errno == EINTR) return Moved::none_yet;
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Moved::failed;
      splicing_ = false;  // this file or kernel does not take it
    }
    const ssize_t n = read_chunk(most);
    if (n == 0) return Moved::end;
    pending_.assign(buffer_.data(), static_cast<std::size_t>(n));
    return write_pending(log) ? Moved::some : Moved::failed;
  }

  // Writes what a failed write left over; errno tells why when it fails again.
  bool write_pending(CurrentLog& log) {
    AppendLock lock(log);
    if (!lock.held()) return false;
    const int log_fd = log.fd();
    if (::lseek(log_fd, 0, SEEK_END) < 0) return false;
    while (!pending_.empty()) {
      const ssize_t n = ::write(log_fd, pending_.data(), pending_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      pending_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Output read from the pipe but not written yet.
  bool has_pending() const { return !pending_.empty(); }
  void drop_pending() { pending_.clear(); }

  // Reads and drops one chunk, once the log is gone. False at the end.
  bool drop() { return read_chunk(kChunkBytes) > 0; }

 private:
  ssize_t read_chunk(std::size_t most) {
    buffer_.resize(most);
    for (;;) {
      const ssize_t n = ::read(pipe_, buffer_.data(), most);
      if (n >= 0) return n;
      if (errno != EINTR) return 0;
    }
  }

  int pipe_;
  bool splicing_ = true;
  std::vector<char> buffer_;
  std::string pending_;
};

// How much to move at once: as much as the pipe holds while the log is far
// from its limit, so that it outgrows the limit by one small chunk at most.
std::size_t chunk_size(int log_fd, std::uint64_t limit) {
  struct stat st {};
  if (limit == 0 || ::fstat(log_fd, &st) != 0) return limit == 0 ? kPipeBytes : kChunkBytes;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t room = size < limit ? limit - size : 0;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, kChunkBytes, kPipeBytes));
}

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

// Why output was not written (empty `why`: everything was).
struct Dropped {
  std::string why;
  bool disk_full = false;
};

// Says in the log itself where its output ends, when there is room for that.
void write_notice(CurrentLog& log, const std::string& text) {
  if (!log.open()) return;
  AppendLock lock(log);
  if (lock.held() && ::lseek(log.fd(), 0, SEEK_END) >= 0) write_all(log.fd(), text.data(), text.size());
}

// Copies the pipe into the log until the child closes its end. A full disk
// first trims the log history within its limits and retries; when writing
// still fails the rest is read and dropped, so the child never blocks, and the
// answer says why. Rotated pieces are compressed in the background; the last
// one before this returns.
Dropped drain_into_log(int pipe_read, int log_fd, const std::string& log_path,
                    const std::string& log_root, mt::LogSettingsCache& settings) {
  Capture capture(pipe_read);
  mt::PieceCompressor compressor(log_root, std::max(1u, std::thread::hardware_concurrency()),
                                 kPiecesWaiting);
  CurrentLog log(log_path, log_fd);
  bool writing = log.open(), trimmed = false;
  Dropped dropped;
  for (;;) {
    if (!writing) {
      if (!capture.drop()) break;
      continue;
    }
    const mt::LogSettings& limits = settings.get();
    if (mt::should_rotate(log.fd(), limits.file_max_bytes) && !mt::export_snapshot_in_progress(log_root)) {
      // One writer rotates: under the lock, and only when the file the path
      // names (another runner may have rotated it a moment ago) is still full.
      std::string piece;
      bool moved = true;
      if (log.lock()) {
        if (mt::should_rotate(log.fd(), limits.file_max_bytes)) {
          moved = mt::move_to_history(log_path, log_root, piece);
          if (moved) log.reopen();
        }
        if (log.open()) log.unlock();
      }
      if (!moved) {
        log.close();
        dropped.why = "the log could not be rotated into its history";
      } else if (!log.open()) {
        dropped.disk_full = disk_full(errno);
        dropped.why = std::string("a new log file cannot be made: ") + std::strerror(errno);
      }
      if (!piece.empty()) compressor.add(piece, limits.total_max_bytes, limits.keep_free_bytes);
      writing = log.open();
      if (!writing) continue;
    }
    const Capture::Moved moved = capture.has_pending()
                                     ? (capture.write_pending(log) ? Capture::Moved::some : Capture::Moved::failed)
                                     : capture.append_to(log, chunk_size(log.fd(), limits.file_max_bytes));
    if (moved == Capture::Moved::end) break;
    if (moved == Capture::Moved::none_yet && !capture.wait_for_output()) break;
    if (moved != Capture::Moved::failed) {
      trimmed = false;  // written again: a later full disk may trim again
      continue;
    }
    const int error = errno;
    if (disk_full(error) && !trimmed) {
      trimmed = true;
      compressor.finish();  // pieces being compressed take room until they are done
      mt::cleanup_history_logs(log_root, limits.total_max_bytes, limits.keep_free_bytes, "");
      continue;
    }
    capture.drop_pending();
    dropped.disk_full = disk_full(error);
    dropped.why = std::strerror(error);
    write_notice(log, "\n[kestrum_log_runner] output dropped from here on: " + dropped.why + "\n");
    writing = false;
  }
  return dropped;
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
  // No room for the log at all is a full disk too, said as such.
  const auto cannot = [&](int status) {
    if (!disk_full(errno)) return status;
    std::fprintf(stderr, "kestrum_log_runner: cannot start %s: %s; the command was not run\n",
                 log_path.c_str(), std::strerror(errno));
    return kExitDiskFull;
  };
  const std::size_t slash = log_path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !mt::make_dir_recursive(log_path.substr(0, slash)))
    return cannot(kExitMakeDirFailed);
  const int log_fd = open_log(log_path);
  if (log_fd < 0) return cannot(kExitOpenLogFailed);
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
  const pid_t runner = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) exec_child(command, fds[1], runner);
  // Both sides set the group, so a signal forwarded at once finds it.
  if (child > 0) ::setpgid(child, child);
  if (child > 0) g_child_pid = child;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    ::close(log_fd);
    return kExitForkFailed;
  }

  const Dropped dropped = drain_into_log(fds[0], log_fd, log_path, log_root, settings);
  ::close(fds[0]);

  // Wait for the end without reaping: the ended child still holds its pid, so
  // it can be forgotten before the pid is free for a stranger a late signal
  // would otherwise reach.
  siginfo_t ended_info {};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended_info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  g_child_pid = 0;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  const int ended = waited < 0 ? 1 : map_wait_status(status);
  if (!dropped.why.empty()) {
    std::fprintf(stderr,
                 "kestrum_log_runner: the end of the output is missing from %s (%s%s); the command "
                 "ended with status %d\n",
                 log_path.c_str(), dropped.why.c_str(),
                 dropped.disk_full ? ", even after trimming the log history" : "", ended);
    if (dropped.disk_full) return kExitDiskFull;
  }
  return ended;
}

}  // namespace kestrum::log
