// Lockdown's changes that can outlast a request's time budget: the write
// filter (a package install and an initrd rebuild). The request is answered 202 at once;
// the work runs on a thread of its own, its state item shows "sync" progress
// (and "errmsg" when it failed), and its outcome goes to the callback queue as
// the answer envelope of the request. One change of an item runs at a time.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace lockdown {

class LongChange {
 public:
  /// The work's final status result, e.g. {"status": 200}.
  using Work = std::function<nlohmann::json()>;

  /// Writes 202 into `result` and starts `work`; writes 409 instead while a
  /// change of this item is still under way.
  void start(const char* request, char* result, Work work);

  /// {"progress": 0..100} (100 when idle); with "errmsg" of the last change
  /// when it failed, added to `item`.
  void describe(nlohmann::json& item) const;

 private:
  void finish(const std::string& request, const nlohmann::json& outcome);

  std::atomic<int> progress_{100};
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  std::string last_error_;
};

extern LongChange writefilter_change;

}  // namespace lockdown
