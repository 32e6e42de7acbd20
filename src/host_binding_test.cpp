// A dlopen'd library binds to the host program's pluginConfig,
// callbackResultQueue and NrvLog_* calls: it reads and writes the host's
// objects, not copies of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kestrum/host_globals.h"
#include "kestrum/nrvlog.h"

TEST(HostBinding, LibrarySeesTheHostsObjects) {
  const char* path = std::getenv("HOST_BINDING_PROBE");
  ASSERT_NE(path, nullptr);
  NrvLog_Default("-s 0 -d 0");  // no output from this test
  void* handle = dlopen(path, RTLD_LAZY);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto run = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "probe_run"));
  ASSERT_NE(run, nullptr) << dlerror();

  EXPECT_EQ(run("x"), 0);  // the library sees the host's static level 0
  EXPECT_EQ(pluginConfig.value("pluginName", ""), "probe");
  EXPECT_EQ(callbackResultQueue.try_pop(), "from probe: x");
  NrvLog_Default(("-s 5 -x " + testing::TempDir() + "host_binding_logs").c_str());
  EXPECT_EQ(run("y"), 1);
}
