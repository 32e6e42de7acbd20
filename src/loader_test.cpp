// The library loader's flags and typed errors.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "rll/loader_flags.h"
#include "rll/shared_library.h"
#include "test_support.h"

namespace {

TEST(LoaderFlags, LazyAndImmediateExcludeEachOther) {
  rll::loader_flags flags;
  EXPECT_EQ(flags.get_unix_flags(), RTLD_LAZY);
  EXPECT_EQ(flags.get_windows_flags(), 0);
  // Adding immediate binding displaces the lazy default, so the result is RTLD_NOW alone and not
  // both bits.
  flags.add_flag(RTLD_NOW);
  EXPECT_EQ(flags.get_unix_flags(), RTLD_NOW);
  flags.add_flag(RTLD_GLOBAL);
  EXPECT_TRUE(flags.has_flag(RTLD_GLOBAL | RTLD_NOW));
  // Taking out one binding mode brings back the other, since dlopen needs one of the two;
  // unrelated bits such as RTLD_GLOBAL stay.
  flags.remove_flag(RTLD_NOW);
  EXPECT_EQ(flags.get_unix_flags(), RTLD_LAZY | RTLD_GLOBAL);
  flags.remove_flag(RTLD_GLOBAL);
  flags.remove_flag(RTLD_LAZY);
  EXPECT_EQ(flags.get_unix_flags(), RTLD_NOW);
  // Clearing returns to the lazy default, unlike the Windows flags below, which clear to 0.
  flags.clear_unix_flags();
  EXPECT_EQ(flags.get_unix_flags(), RTLD_LAZY);

  rll::loader_flags listed({RTLD_NOW, RTLD_NODELETE}, {4, 8});
  EXPECT_EQ(listed.get_unix_flags(), RTLD_NOW | RTLD_NODELETE);
  // The listed values are combined bitwise: 4 | 8 = 12.
  EXPECT_TRUE(listed.has_windows_flag(12));
  listed.clear_windows_flags();
  EXPECT_EQ(listed.get_windows_flags(), 0);
}

TEST(SharedLibrary, LoadLookUpAndErrors) {
  const std::string path = std::string(TEST_PLUGIN_PATH);
  rll::shared_library library;
  EXPECT_FALSE(library.is_loaded());
  // The fast lookup reports failure as a null pointer, while get_symbol throws a typed error for
  // the same condition.
  EXPECT_EQ(library.get_symbol_fast("DoCommand"), nullptr);
  try {
    library.get_symbol("DoCommand");
    ADD_FAILURE() << "no throw";
  } catch (const rll::exception::library_not_loaded& e) {
    EXPECT_STREQ(e.what(), "A shared_library has not been loaded with content before use.");
  }

  library.load(path);
  EXPECT_TRUE(library.is_loaded());
  EXPECT_EQ(library.get_path(), path);
  EXPECT_NE(library.get_symbol("DoCommand"), nullptr);
  EXPECT_EQ(library.get_symbol_fast("NoSuchSymbol"), nullptr);
  try {
    library.get_symbol("NoSuchSymbol");
    ADD_FAILURE() << "no throw";
  } catch (const rll::exception::symbol_not_found& e) {
    EXPECT_STREQ(e.what(), "NoSuchSymbol");
  }
  try {
    // The altered path shows that the error carries the path just asked for, not the one already
    // loaded.
    library.load(path + ".again");
    ADD_FAILURE() << "no throw";
  } catch (const rll::exception::library_already_loaded& e) {
    EXPECT_EQ(std::string(e.what()), path + ".again");
  }
  library.unload();
  EXPECT_FALSE(library.is_loaded());
  EXPECT_EQ(library.get_path(), "");

  try {
    library.load("/nonexistent/lib.so", rll::loader_flags({RTLD_NOW}, {}));
    ADD_FAILURE() << "no throw";
  } catch (const rll::exception::library_loading_error& e) {
    // The rest of the message is the dynamic loader's own wording, so only the path is looked for.
    EXPECT_NE(std::string(e.what()).find("/nonexistent/lib.so"), std::string::npos) << e.what();
  }
  // An empty loader text is replaced, so the logged message is never blank.
  EXPECT_STREQ(rll::exception::library_loading_error("").what(), "Unknown Error.");
  EXPECT_STREQ(rll::shared_library::get_platform_suffix(), ".so");
}

}  // namespace
