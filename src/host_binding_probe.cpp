// Test-only library: uses the host's globals and logging exactly as a feature
// library does, declaring them and defining none.
#include <string>

#include "kestrum/host_globals.h"
#include "kestrum/nrvlog.h"

extern "C" int probe_run(const char* text) {
  KESTRUM_LOG(5, 3, "<yellow>", "</yellow>", "LOG_INFO", "probe %s", text);
  pluginConfig = nlohmann::json::parse(R"({"pluginName":"probe"})");
  callbackResultQueue.push(std::string("from probe: ") + text);
  return NrvLog_Static_Is_On("default", 5);
}
