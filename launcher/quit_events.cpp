/*
 * Reduces termination signals and other quit reasons to one event that a waiting thread collects,
 * and separately announces that the shutdown is complete. Signals must be blocked before other
 * threads start, because threads inherit the mask; sigwait then takes them in the listener thread.
 */
#include "quit_events.h"

#include <signal.h>

#include <thread>

namespace kestrum::launcher {
namespace {

sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void block_quit_signals() {
  // A shell starts background jobs with SIGINT ignored; an ignored signal never
  // reaches sigwait, so take the default back first.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t set = quit_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void QuitEvents::listen_for_signals() {
  // The detached thread never ends and keeps using this object, which must therefore live as long
  // as the process.
  std::thread([this] {
    sigset_t set = quit_set();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) post({false, sig});
    }
  }).detach();
}

void QuitEvents::post(QuitReason reason) {
  std::lock_guard lock(mutex_);
  if (taken_ || reason_) return;
  reason_ = reason;
  cv_.notify_all();
}

QuitReason QuitEvents::wait_reason() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return reason_.has_value(); });
  taken_ = true;
  return *reason_;
}

void QuitEvents::raise_done() {
  std::lock_guard lock(mutex_);
  done_ = true;
  cv_.notify_all();
}

void QuitEvents::wait_done() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return done_; });
}

}  // namespace kestrum::launcher
