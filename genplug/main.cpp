// genplug: the hub's plugin client for the role "general". Connects once,
// answers each request on its own task, and ends on SIGINT or when the
// connection ends.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "build_info.h"
#include "envelope.h"
#include "handle_command.h"
#include "hub_client.h"
#include "interface_config.h"
#include "root_dir.h"
#include "run_log.h"
#include "system_info.h"

using namespace kestrum;
using namespace kestrum::genplug;

namespace {

constexpr int kDialAttempts = 5;
constexpr auto kDialPause = std::chrono::seconds(2);

// What the main loop waits for: the end of reading, an interrupt, or an answer
// handed over by a request task (`writedata`: the task waits until it is taken).
class MainEvents {
public:
  void reading_ended() { set([this] { reading_ended_ = true; }); }
  void interrupted() { set([this] { interrupted_ = true; }); }

  // Puts one answer in the slot and blocks until the main loop has taken it, so at most one answer
  // sits there at a time. Once finish() has run, waiting tasks return and an answer not yet in the
  // slot is dropped.
  void hand_over(std::string text) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !slot_ || finished_; });
    if (finished_) return;
    slot_ = std::move(text);
    std::uint64_t mine = ++handed_;
    cv_.notify_all();
    // An empty slot is no usable sign that this answer was taken, as another task may refill it
    // before this one wakes; the count is. A task with number 3 sleeps until taken_ reaches 3,
    // whatever the slot then holds.
    cv_.wait(lock, [&] { return taken_ >= mine || finished_; });
  }

  enum class Kind { ReadingEnded, Interrupt, Answer };
  struct Event {
    Kind kind;
    std::string text;
  };

  // Ranks the events that are ready: the end of reading first, then an interrupt, then an answer.
  // reading_ended_ stays set, while an interrupt is consumed, and several interrupts before one
  // call count as one.
  Event next() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return reading_ended_ || interrupted_ || slot_; });
    if (reading_ended_) return {Kind::ReadingEnded, {}};
    if (interrupted_) {
      interrupted_ = false;
      return {Kind::Interrupt, {}};
    }
    Event e{Kind::Answer, std::move(*slot_)};
    slot_.reset();
    ++taken_;
    cv_.notify_all();
    return e;
  }

  /// Waits until reading has ended or `limit` passed.
  void wait_reading_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return reading_ended_; });
  }

  void finish() { set([this] { finished_ = true; }); }

private:
  // Changes a flag under the mutex; otherwise a waiter could test its condition, miss both the
  // change and the notify, and sleep on.
  template <typename F>
  void set(F change) {
    std::lock_guard lock(mutex_);
    change();
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool reading_ended_ = false, interrupted_ = false, finished_ = false;
  std::optional<std::string> slot_;
  std::uint64_t handed_ = 0, taken_ = 0;
};

MainEvents events;

// Only the main loop calls send(), so the task hands its text over instead of writing it. With one
// thread per request, answers can go out in another order than the requests came.
void request_task(WsIntRequest req) {
  WsIntResponse response{req.Uri, req.SessionID, HandleCommand(req.Uri, req.SessionID, req.Param)};
  runlog::logf("response: {}", describe(response));
  std::string text = encode_response(response);
  runlog::logf("response data: {}", text);
  events.hand_over(std::move(text));
}

// Called on the WebSocket thread, so the work moves to a new thread: hand_over() may block and
// would hold up reading. A message that cannot be decoded is logged and gets no answer.
void MessageRecv(std::string message) {
  runlog::logf("recv: {}", message);
  std::string error;
  auto req = decode_request(message, error);
  if (!req) {
    runlog::logf("Failed to unmarshal message: {}", error);
    return;
  }
  std::thread(request_task, std::move(*req)).detach();
}

// The built-in address serves only when the file cannot be opened. After a decoding error the port
// in read.cfg is used as it stands.
std::string loadInterfaceConfig(const std::string& root) {
  runlog::log("loadInterfaceConfig");
  std::string addr = "localhost:18912";
  auto read = read_intf_config(runlog::join_root(root, "../../config/interface.yaml"));
  if (!read.opened) {
    runlog::logf("Failed to open interface configuration file: {}", read.error);
    return addr;
  }
  if (!read.error.empty()) runlog::logf("Failed to decode interface configuration: {}", read.error);
  runlog::logf("Interface configuration: {}", describe(read.cfg));
  addr = "localhost:" + std::to_string(read.cfg.Network.Websocket_port);
  runlog::logf("Websocket server address: {}", addr);
  return addr;
}

// Releases waiting tasks, closes the log and leaves through _Exit, which runs no destructors:
// detached threads may still be using `events`. For the same reason HubClient's destructor does
// not run when main ends here.
[[noreturn]] void finish(int status) {
  events.finish();
  runlog::close();
  std::_Exit(status);
}

}  // namespace

int main(int, char** argv) {
  // SIGINT is taken by a thread of its own and becomes a main-loop event.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // Has to come before the threads are started, because new threads inherit the mask. A SIGINT
  // during dialling stays pending until the thread below calls sigwait.
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

  runlog::log("Hello Genplug");
  std::string root = runlog::root_dir(argv[0]);
  runlog::logf("Genplug! rootDir {}", root);
  if (auto err = runlog::setup(runlog::join_root(root, "/log/genplug.log")); !err.empty())
    runlog::logf("log file unavailable: {}", err);
  runlog::logf("Hello Kestrum Platform Checker! {}", root);
  runlog::logf("build info BuildTime={}", BuildTime);
  runlog::logf("build info BuildVersion={}", BuildVersion);
  char cwd[4096] = "";
  runlog::logf("Work Dict={}", ::getcwd(cwd, sizeof cwd) ? cwd : "");
  if (const char* user = std::getenv("DESKTOP_USER"))
    runlog::logf("desktop_user: {}", user);
  else
    runlog::log("desktop_user not found");

  std::string addr = loadInterfaceConfig(root);
  runlog::logf("addr={}", addr);
  std::string url = "ws://" + addr + "/";
  runlog::logf("connecting to {}", url);

  std::string error;
  auto users = system_info::ListUsers(error);
  if (!error.empty())
    runlog::logf("Failed to get user ids: {}", error);
  else
    runlog::logf("user_id={}", system_info::describe(users));

  HubClient hub(MessageRecv, [](std::string why) {
    runlog::logf("read: {}", why);
    events.reading_ended();
  });
  std::string dial_error;
  for (int attempt = 1; attempt <= kDialAttempts; ++attempt) {
    dial_error = hub.dial(url);
    if (dial_error.empty()) break;
    runlog::logf("Failed to connect to websocket server. Retrying in {} seconds...", kDialPause.count());
    std::this_thread::sleep_for(kDialPause);
  }
  if (!dial_error.empty()) {
    runlog::logf("Failed to connect to websocket server: {}", dial_error);
    finish(EXIT_FAILURE);
  }

  std::thread([interrupt] {
    for (;;) {
      int sig = 0;
      if (sigwait(&interrupt, &sig) == 0) events.interrupted();
    }
  }).detach();

  for (bool running = true; running;) {
    MainEvents::Event event = events.next();
    switch (event.kind) {
      case MainEvents::Kind::ReadingEnded:
        running = false;
        break;
      case MainEvents::Kind::Interrupt:
        runlog::log("Interrupt signal received. Closing connection...");
        if (auto err = hub.close(); !err.empty()) runlog::logf("write close: {}", err);
        // Leaves the hub up to one second to complete the close; the HubClient callback reports it
        // through reading_ended(). The program ends either way.
        events.wait_reading_ended(std::chrono::seconds(1));
        running = false;
        break;
      case MainEvents::Kind::Answer:
        runlog::logf("write: {}", event.text);
        // A failed send ends the loop like a lost connection, and the exit status is still 0;
        // failed dialling is what exits with 1.
        if (auto err = hub.send(event.text); !err.empty()) {
          runlog::logf("write: {}", err);
          running = false;
        }
        break;
    }
  }
  finish(EXIT_SUCCESS);
}
