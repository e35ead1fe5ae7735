#include "platform/dl/DynamicLibrary.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedThrowAwayUser.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Whether a file is mapped into this process (a refused library must never be).
bool IsMapped(const std::string& inPath) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(inPath) != std::string::npos;
}

std::string CopyFixture(const std::string& inTo) {
  std::ifstream from(DL_FIXTURE_PATH, std::ios::binary);
  std::ofstream to(inTo, std::ios::binary);
  to << from.rdbuf();
  return inTo;
}

}  // namespace

// A library runs with the loader's rights: one that another user could have written or planted is
// refused, wherever its path was recorded, and never mapped.
TEST(DynamicLibrary, RefusesLibrariesAnotherUserCouldChange) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  vek::testing::ScopedThrowAwayUser member;
  if (!member.IsValid()) GTEST_SKIP() << member.Why();
  vek::testing::ScopedTempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);

  const std::string trusted = CopyFixture(folder.MakeFolder("root") + "/libTrusted.so");
  const std::string owned = CopyFixture(folder.MakeFolder("member") + "/libOwned.so");
  ASSERT_EQ(chown(owned.c_str(), member.User(), member.Group()), 0);
  const std::string inMemberFolder = CopyFixture(folder.MakeFolder("home") + "/libPlanted.so");
  ASSERT_EQ(chown(folder.File("home").c_str(), member.User(), member.Group()), 0);
  const std::string groupWritable = CopyFixture(folder.MakeFolder("shared") + "/libShared.so");
  ASSERT_EQ(chmod(folder.File("shared").c_str(), 0777), 0);
  const std::string fileWritable = CopyFixture(folder.MakeFolder("open") + "/libOpen.so");
  ASSERT_EQ(chmod(fileWritable.c_str(), 0666), 0);
  ASSERT_EQ(symlink(owned.c_str(), folder.File("root/libLink.so").c_str()), 0);

  struct Case {
    const char* mWhat;
    std::string mPath;
    bool mLoads;
  } const cases[] = {
      {"root's file in root's folder", trusted, true},
      {"the member's own file", owned, false},
      {"root's file in the member's folder", inMemberFolder, false},
      {"root's file in a folder anyone may write", groupWritable, false},
      {"a file anyone may write", fileWritable, false},
      {"root's link to the member's file", folder.File("root/libLink.so"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mWhat);
    DynamicLibrary library;
    EXPECT_EQ(library.Open(c.mPath), c.mLoads) << library.LastError();
    if (c.mLoads) continue;
    EXPECT_EQ(library.LastErrorCode(), DynamicLibrary::kAccessDenied);
    EXPECT_FALSE(IsMapped(c.mPath));
  }
  DynamicLibrary missing;
  EXPECT_FALSE(missing.Open(folder.File("root/libMissing.so")));
  EXPECT_EQ(missing.LastErrorCode(), DynamicLibrary::kModuleNotFound);
}
