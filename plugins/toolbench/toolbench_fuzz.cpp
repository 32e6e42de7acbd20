// Fuzz target: any request text through Toolbench's DoCommand, with a stand-in
// gateway in a scratch working directory. The answer must always be one JSON
// envelope that fits the result buffer.
#include <cstdint>

#include "plugin_host.h"

namespace {

kestrum::testing::PluginLibrary* lib;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static kestrum::testing::ScriptWorkdir work;
  work.add_scripts({"scripts/generic/log_export/gateway.sh", "scripts/a/b/gateway.sh"});
  work.set_output("gateway.sh", R"({"status":200})");
  static kestrum::testing::PluginLibrary library(KESTRUM_TOOLBENCH_LIBRARY);
  lib = &library;
  lib->Initialize("{}");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrum::testing::fuzz_request(*lib, data, size);
  return 0;
}
