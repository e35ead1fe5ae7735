#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"

#include "platform/wintypes/HResult.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {
namespace {

class PathMappingTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(PathMappingTest, MapsWindowsFormsToPosix) {
  const std::string root = mRoot.Path();
  const struct {
    const char* windows;
    std::string native;
  } cases[] = {
      {"\\tmp\\x\\y.txt", "/tmp/x/y.txt"},  // rooted paths are POSIX absolute paths
      {"/tmp/x", "/tmp/x"},
      {"rel\\a", "rel/a"},
      {".\\a", "./a"},
      {"C:\\ProgramData\\Vek", root + "/drives/c/ProgramData/Vek"},
      {"c:/x/", root + "/drives/c/x/"},
      {"C:", root + "/drives/c"},
      {"C:\\", root + "/drives/c"},
      {"d:rel", root + "/drives/d/rel"},
      {"C:\\..\\..\\etc\\passwd", root + "/drives/c/etc/passwd"},  // ".." stops at the drive's root
      {"C:\\a\\.\\b\\..\\c", root + "/drives/c/a/c"},
      {"\\\\srv\\share\\x", root + "/unc/srv/share/x"},
      {"\\\\srv\\..\\..\\x", root + "/unc/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToNativePath(c.windows), c.native) << c.windows;

  struct stat info{};
  EXPECT_EQ(::stat((root + "/drives/c").c_str(), &info), 0) << "the system drive exists once used";
  EXPECT_NE(::stat((root + "/drives/d").c_str(), &info), 0) << "other drives do not";
}

TEST_F(PathMappingTest, MapsPosixPathsBack) {
  const std::string root = mRoot.Path();
  EXPECT_EQ(ToWindowsPath(root + "/drives/c/ProgramData/x"), "C:\\ProgramData\\x");
  EXPECT_EQ(ToWindowsPath(root + "/drives/c"), "C:\\");
  EXPECT_EQ(ToWindowsPath(root + "/unc/srv/share"), "\\\\srv\\share");
  EXPECT_EQ(ToWindowsPath("/usr/lib/x.so"), "\\usr\\lib\\x.so");
  std::string other = root + "/drivesx/c";  // not the drives folder, just a name starting like it
  for (char& ch : other)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(ToWindowsPath(root + "/drivesx/c"), other);
}

TEST_F(PathMappingTest, NamesModulesByTheirBareName) {
  const struct {
    const char* file;
    const char* bare;
  } cases[] = {
      {"libVekResource.so", "vekresource"}, {"libVekResource.so.1.2", "vekresource"},
      {"VekResource.dll", "vekresource"},   {"LumoraVistaroService", "lumoravistaroservice"},
      {"App.EXE", "app"},                   {"lib", "lib"},
      {"libsonic.so", "sonic"},
  };
  for (const auto& c : cases) EXPECT_EQ(BareModuleName(c.file), c.bare) << c.file;
}

TEST_F(PathMappingTest, CurrentDirectoryHonoursTheBufferSize) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  vek::testing::ScopedTempFolder temp;
  ASSERT_TRUE(SetCurrentDirectory(temp.Path()));
  EXPECT_EQ(GetCurrentDirectory(260), ToWindowsPath(temp.Path()));
  EXPECT_EQ(GetCurrentDirectory(temp.Path().size()), "");  // no room for the terminator
  EXPECT_EQ(LastError(), com::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(SetCurrentDirectory(temp.File("missing")));
  EXPECT_EQ(LastError(), com::ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(PathMappingTest, OpensFilesButNotFolders) {
  vek::testing::ScopedTempFolder temp;
  const std::string file = temp.Write("a.txt", "abc");
  FILE* opened = OpenFile(file, "rb");
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(::fcntl(fileno(opened), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(opened);
  EXPECT_EQ(OpenFile(temp.Path(), "r"), nullptr);
  EXPECT_EQ(LastError(), com::ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenForReading(temp.Path()), -1);
  EXPECT_FALSE(DeleteFile(temp.Path()));
  EXPECT_FALSE(CreateDirectory(temp.Path()));
  EXPECT_EQ(LastError(), com::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileAttributes(temp.File("missing")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(temp.Path()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(PathMappingTest, SystemFolderIsOnTheSystemDrive) {
  EXPECT_EQ(SystemDirectory(260), "C:\\Windows\\System32");
  EXPECT_EQ(SystemDirectory(10), "");
  std::string path;
  ASSERT_TRUE(SpecialFolderPath(CSIDL_SYSTEM, path));
  EXPECT_EQ(path, "C:\\Windows\\System32");
  EXPECT_FALSE(SpecialFolderPath(0x7F, path));
}

}  // namespace
}  // namespace platform::fs
