#include "process.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum::log::maintenance {

bool program_on_path(const std::string& program) {
  const char* env = std::getenv("PATH");
  std::string_view rest = env != nullptr ? env : "";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

namespace {

// Starts `argv` with the given standard input and output (-1 = /dev/null);
// standard error always goes to /dev/null. Answers the child's pid or -1.
pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) ::_exit(127);
  ::dup2(in_fd >= 0 ? in_fd : null_fd, STDIN_FILENO);
  ::dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

bool wait_success(pid_t pid) {
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool run_quietly(const std::vector<std::string>& argv) { return wait_success(spawn(argv, -1, -1)); }

bool run_pipeline_quietly(const std::vector<std::string>& producer,
                          const std::vector<std::string>& consumer) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t first = spawn(producer, -1, fds[1]);
  const pid_t second = spawn(consumer, fds[0], -1);
  ::close(fds[0]);
  ::close(fds[1]);
  const bool first_ok = wait_success(first);
  const bool second_ok = wait_success(second);
  return first_ok && second_ok;
}

}  // namespace kestrum::log::maintenance
