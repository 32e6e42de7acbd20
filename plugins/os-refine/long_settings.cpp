// Software update and hibernation: answered at once with 202 (or 507), then
// finished on a detached worker that reports progress through update_sync /
// hibernate_sync and its outcome through the completion envelope.
#include "long_settings.h"

#include <cstdio>

#include "command_table.h"
#include "common.h"
#include "script_helpers.h"

namespace {

using nlohmann::json;

// Shared by the request handler and the worker, which run the same checks one after the other.
const char* const kHibernateOn = "sudo ./scripts/hibernate_ON.sh";
const char* const kHibernateOff = "sudo ./scripts/hibernate_OFF.sh";
const char* const kSwapCheck = "sudo ./scripts/hibernate_swap_check.sh";
const char* const kMemoryCheck = "sudo ./scripts/hibernate_memory_check.sh";

}  // namespace

int ProcessSoftwareupdate(const char* request, char* buffer, void*, void*) {
  paramBool(json::parse(request), "state");  // a bad request is refused before any work
  writeResult(buffer, {{"status", 202}});
  // Set before the worker starts; afterwards it could overwrite progress the worker had already
  // reported.
  update_sync = 0;  // a state query right after the 202 must not read "Completed"
  startWorker(CMD_SOFTWAREUPDATE, request);
  return 0;
}

// Progress goes 0, 30, 80, 100. The first two read "please wait", 80 reads "almost done" and 100
// "Completed".
void ProcessSoftwareupdate_async(std::string request, Completion done) {
  update_sync = 0;
  bool on = paramBool(json::parse(request), "state");
  update_sync = 30;
  run(on ? "sudo ./scripts/Auto_update_ON.sh" : "sudo ./scripts/Auto_update_OFF.sh");
  update_sync = 80;
  // The state read back must match the request: "true" after switching on, "false" after switching
  // off. Any other output, an empty one included, gives 500 in both directions.
  bool confirmed = capture("sudo ./scripts/get_update_state.sh") == (on ? "true" : "false");
  // Reaches 100 before done() is called, so whoever receives the outcome no longer sees the change
  // as running.
  update_sync = 100;
  done(request, compactJson({{"status", confirmed ? 200 : 500}}));
}

// The checks run before the answer so that a lack of space can be reported at once. Switching off
// needs none of them and gives 202 directly.
int ProcessHibernate(const char* request, char* buffer, void*, void*) {
  json result = {{"status", 202}};
  if (paramBool(json::parse(request), "state")) {
    if (isTrue(kSwapCheck)) {
      std::printf("The swap params were still the same\n");
      run(kHibernateOn);
    } else {
      std::printf("Start to do Hibernate Swap Setting\n");
      std::string space = capture(kMemoryCheck);
      std::printf("SwapSpaceCheck:%s\n", space.c_str());
      // Only this exact text leads to 507; any other output leaves the 202 in place and the swap
      // setup to the worker.
      if (space == "SwapSpaceError") {
        run(kHibernateOff);
        result = {{"errMsg", "Insufficient storage space for hibernation"}, {"status", 507}};
      }
    }
  }
  writeResult(buffer, result);
  hibernate_sync = 0;
  // The worker starts after a 507 as well and repeats the swap and memory checks itself.
  startWorker(CMD_HIBERNATE, request);
  return 0;
}

// A status is set after switching off and after a full swap setup. If the swap was already right,
// or space is short, the result stays null.
void ProcessHibernate_async(std::string request, Completion done) {
  hibernate_sync = 0;
  bool on = paramBool(json::parse(request), "state");
  json result;  // null unless a confirmation was made
  if (!on) {
    run(kHibernateOff);
    hibernate_sync = 90;
    // Assigning a member turns the null value into an object.
    result["status"] = capture("sudo ./scripts/get_hibernate_state.sh") == "false" ? 200 : 500;
  } else {
    std::printf("1\n");
    hibernate_sync = 20;
    if (isTrue(kSwapCheck)) {
      std::printf("The swap params were still the same\n");
      run(kHibernateOn);
      hibernate_sync = 95;
    } else {
      std::printf("Start to do Hibernate Swap Setting\n");
      std::string space = capture(kMemoryCheck);
      hibernate_sync = 30;
      std::printf("SwapSpaceCheck:%s\n", space.c_str());
      if (space == "SwapSpaceError") {
        run(kHibernateOff);
      } else {
        // The confirmation comes last, after both hibernate_ON.sh and hibernate_set.sh have run,
        // so the status covers the two together.
        run(kHibernateOn);
        hibernate_sync = 40;
        run("sudo ./scripts/hibernate_set.sh");
        hibernate_sync = 95;
        result["status"] = isTrue("sudo ./scripts/get_hibernate_state.sh") ? 200 : 500;
      }
    }
  }
  hibernate_sync = 100;
  done(request, compactJson(result));
}
