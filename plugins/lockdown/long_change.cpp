#include "long_change.h"

#include <thread>

#include "common.h"
#include "kestrum/host_globals.h"
#include "log_macros.h"
#include "results.h"

namespace lockdown {

LongChange writefilter_change;

void LongChange::start(const char* request, char* result, Work work) {
  if (running_.exchange(true)) {
    errHandler(result, 409, "the previous change is still under way");
    return;
  }
  progress_ = 0;
  {
    std::lock_guard lock(mutex_);
    last_error_.clear();
  }
  write_result({{"status", 202}}, result);
  std::thread([this, request = std::string(request), work = std::move(work)] {
    nlohmann::json outcome;
    // An exception on this thread would end the agent.
    try {
      outcome = work();
    } catch (const std::exception& e) {
      KLOG_ERROR("[Plugin] long change failed: %s", e.what());
      outcome = {{"status", 500}, {"errmsg", e.what()}};
    }
    finish(request, outcome);
  }).detach();
}

void LongChange::finish(const std::string& request, const nlohmann::json& outcome) {
  const bool failed = !outcome.is_object() || outcome.value("status", 500) != 200;
  {
    std::lock_guard lock(mutex_);
    last_error_ = !failed ? "" : outcome.value("errmsg", std::string("the change failed"));
  }
  nlohmann::json envelope = {{"result", outcome}};
  const nlohmann::json doc = nlohmann::json::parse(request, nullptr, false);
  for (const char* key : {"URI", "sessionid"}) envelope[key] = member_or_null(doc, key);
  progress_ = 100;
  running_ = false;
  callbackResultQueue.push(to_text(envelope));
}

void LongChange::describe(nlohmann::json& item) const {
  item["sync"]["progress"] = progress_.load();
  std::lock_guard lock(mutex_);
  if (!last_error_.empty()) item["errmsg"] = last_error_;
}

}  // namespace lockdown
