// Fuzz target: any request text through Lockdown's DoCommand, with stand-in
// scripts in a scratch working directory. The answer must always be one JSON
// envelope that fits the result buffer.
#include <cstdint>

#include "lockdown_stand_ins.h"

namespace {

kestrum::testing::PluginLibrary* lib;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static kestrum::testing::ScriptWorkdir work;
  add_lockdown_stand_ins(work);
  work.write_file("scripts/predefinedkey_list.json",
                  R"({"logout":{"group":"g","customized_keycode":"@as []","default_keycode":"['<Super>l']"}})");
  work.set_output("get_DiskRoot.sh", "sda\n");
  static kestrum::testing::PluginLibrary library(KESTRUM_LOCKDOWN_LIBRARY);
  lib = &library;
  lib->Initialize(R"({"functionList":{"keyboardfilter":{"cmd":"kbd"}}})");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrum::testing::fuzz_request(*lib, data, size);
  return 0;
}
