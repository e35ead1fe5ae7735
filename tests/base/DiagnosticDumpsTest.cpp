#include "vek/DiagnosticDumps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ScopedTempFolder.h"

namespace vek {
namespace {

using vek::testing::ScopedTempFolder;

// Sets (or with nullopt clears) VEK_DIAGNOSTICS_DIR while it lives.
class ScopedDiagnosticsFolder {
public:
  explicit ScopedDiagnosticsFolder(const std::optional<std::string>& inFolder) {
    if (const char* previous = std::getenv(kDiagnosticsFolderVariable)) mPrevious = previous;
    if (inFolder) setenv(kDiagnosticsFolderVariable, inFolder->c_str(), 1);
    else unsetenv(kDiagnosticsFolderVariable);
  }
  ~ScopedDiagnosticsFolder() {
    if (mPrevious) setenv(kDiagnosticsFolderVariable, mPrevious->c_str(), 1);
    else unsetenv(kDiagnosticsFolderVariable);
  }

private:
  std::optional<std::string> mPrevious;
};

mode_t ModeOf(const std::string& inPath) {
  struct stat info {};
  EXPECT_EQ(::lstat(inPath.c_str(), &info), 0) << inPath;
  return info.st_mode;
}

bool Write(std::string_view inName, std::string_view inBytes) {
  return WriteDiagnosticDump(inName, inBytes.data(), inBytes.size());
}

TEST(DiagnosticDumpsTest, NothingIsWrittenWhileTheVariableIsUnset) {
  ScopedTempFolder work;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(work.Path());
  ScopedDiagnosticsFolder unset(std::nullopt);
  EXPECT_FALSE(DiagnosticDumpsEnabled());
  EXPECT_FALSE(Write("BLUR_MAP.tif", "pixels"));
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(work.Path()));

  ScopedDiagnosticsFolder empty(std::string());
  EXPECT_FALSE(DiagnosticDumpsEnabled());
}

TEST(DiagnosticDumpsTest, FilesGoIntoANewOwnerOnlyFolder) {
  ScopedTempFolder work;
  const std::string folder = work.Path() + "/dumps/today";
  ScopedDiagnosticsFolder set(folder);
  EXPECT_TRUE(DiagnosticDumpsEnabled());

  ASSERT_TRUE(Write("BLUR_MAP.tif", "first"));
  ASSERT_TRUE(Write("BLUR_MAP.tif", "second"));
  EXPECT_EQ(work.Read("dumps/today/BLUR_MAP.tif"), "second");
  EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
  EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
  EXPECT_EQ(ModeOf(work.Path() + "/dumps") & 07777, 0700u);
  EXPECT_EQ(ModeOf(folder + "/BLUR_MAP.tif") & 07777, 0600u);
  ASSERT_TRUE(Write("empty.bin", ""));
  EXPECT_EQ(std::filesystem::file_size(folder + "/empty.bin"), 0u);
}

TEST(DiagnosticDumpsTest, NamesThatLeaveTheFolderAreRefused) {
  ScopedTempFolder work;
  ScopedDiagnosticsFolder set(work.Path() + "/dumps");
  for (const std::string_view name : {"", ".", "..", "../outside.tif", "sub/inside.tif", "/tmp/abs.tif"})
    EXPECT_FALSE(Write(name, "x")) << name;
  EXPECT_FALSE(std::filesystem::exists(work.Path() + "/outside.tif"));
}

TEST(DiagnosticDumpsTest, ALinkInPlaceOfTheFileIsReplacedNotFollowed) {
  ScopedTempFolder work;
  const std::string folder = work.MakeFolder("dumps");
  ::chmod(folder.c_str(), 0700);
  const std::string target = work.Write("precious.txt", "keep me");
  ASSERT_EQ(::symlink(target.c_str(), (folder + "/BLUR_MAP.tif").c_str()), 0);
  ASSERT_EQ(::link(target.c_str(), (folder + "/ALPHA_SOURCE_IMAGE.tif").c_str()), 0);
  ScopedDiagnosticsFolder set(folder);

  ASSERT_TRUE(Write("BLUR_MAP.tif", "dump"));
  ASSERT_TRUE(Write("ALPHA_SOURCE_IMAGE.tif", "dump"));
  EXPECT_EQ(work.Read("precious.txt"), "keep me");
  EXPECT_TRUE(S_ISREG(ModeOf(folder + "/BLUR_MAP.tif")));
  EXPECT_EQ(work.Read("dumps/BLUR_MAP.tif"), "dump");
  EXPECT_EQ(work.Read("dumps/ALPHA_SOURCE_IMAGE.tif"), "dump");
}

TEST(DiagnosticDumpsTest, AFolderThatIsALinkOrOpenToOthersGetsNothing) {
  ScopedTempFolder work;
  const std::string real = work.MakeFolder("real");
  ::chmod(real.c_str(), 0700);
  const std::string link = work.Path() + "/link";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  {
    ScopedDiagnosticsFolder set(link);
    EXPECT_FALSE(Write("BLUR_MAP.tif", "dump"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(real));

  const std::string open = work.MakeFolder("open");
  ::chmod(open.c_str(), 0755);
  {
    ScopedDiagnosticsFolder set(open);
    EXPECT_FALSE(Write("BLUR_MAP.tif", "dump"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(open));
  EXPECT_EQ(ModeOf(open) & 07777, 0755u);  // an existing folder keeps its mode

  const std::string file = work.Write("plain", "not a folder");
  ScopedDiagnosticsFolder set(file);
  EXPECT_FALSE(Write("BLUR_MAP.tif", "dump"));
  EXPECT_EQ(work.Read("plain"), "not a folder");
}

}  // namespace
}  // namespace vek
