#include "platform/dl/DynamicLibrary.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>

using platform::dl::DynamicLibrary;

TEST(DynamicLibrary, BindsExportsByName) {
  DynamicLibrary library;
  ASSERT_TRUE(library.Open(DL_FIXTURE_PATH)) << library.LastError();
  auto add = library.Function<int (*)(int, int)>("FixtureAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_EQ(library.Symbol("NoSuchExport"), nullptr);
  EXPECT_FALSE(library.LastError().empty());
}

TEST(DynamicLibrary, ModulePathNamesTheLibraryFile) {
  DynamicLibrary library;
  ASSERT_TRUE(library.Open(DL_FIXTURE_PATH));
  auto address = library.Function<const void* (*)()>("FixtureAddress");
  ASSERT_NE(address, nullptr);
  char expected[PATH_MAX];
  ASSERT_NE(realpath(DL_FIXTURE_PATH, expected), nullptr);
  char actual[PATH_MAX];
  const std::string module = platform::dl::ModulePathOf(address());
  ASSERT_NE(realpath(module.c_str(), actual), nullptr) << module;
  EXPECT_STREQ(actual, expected);
}

TEST(DynamicLibrary, OwnProgramPath) {
  const std::string exe = platform::dl::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_NE(exe.find("platform_dl_tests"), std::string::npos);
  static int anchor = 0;
  EXPECT_EQ(platform::dl::ModulePathOf(&anchor), exe);
  EXPECT_EQ(platform::dl::ModulePathOf(nullptr), "");
}

TEST(DynamicLibrary, RefusesRelativeAndMissingPaths) {
  DynamicLibrary library;
  // A bare name would make the loader search its path: never allowed.
  EXPECT_FALSE(library.Open("libVekDlFixture.so"));
  EXPECT_FALSE(library.Open("/nonexistent/libNothing.so"));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_FALSE(library.LastError().empty());
  EXPECT_EQ(library.Symbol("FixtureAdd"), nullptr);
}

TEST(DynamicLibrary, MovesOwnership) {
  DynamicLibrary first;
  ASSERT_TRUE(first.Open(DL_FIXTURE_PATH));
  DynamicLibrary second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  EXPECT_NE(second.Symbol("FixtureAdd"), nullptr);
}
