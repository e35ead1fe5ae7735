#include "vek/FileUtilities.h"
#include "vek/Path.h"

#include "platform/fs/SpecialFolders.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

// The Windows form of a POSIX path, as Path keeps it.
MBString Win(const std::string& inPosix) {
  std::string text = inPosix;
  for (char& c : text)
    if (c == '/') c = '\\';
  return MBString(text);
}

std::vector<std::string> Texts(const std::vector<Path>& inPaths) {
  std::vector<std::string> out;
  for (const Path& path : inPaths) out.push_back(path.GetText().ToUTF8());
  return out;
}

bool IsFolder(const std::string& inPath) {
  struct stat info{};
  return ::stat(inPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class FileUtilitiesTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mTemp;
};

TEST_F(FileUtilitiesTest, SeparatorTestMarksExistingFolders) {
  mTemp.MakeFolder("sub");
  mTemp.Write("file.txt", "x");
  EXPECT_EQ(Path(Win(mTemp.File("sub"))).GetText(), Win(mTemp.File("sub")) + "\\");
  EXPECT_EQ(Path(Win(mTemp.File("file.txt"))).GetText(), Win(mTemp.File("file.txt")));
  EXPECT_EQ(Path(MBString(mTemp.File("sub"))).GetText(), Win(mTemp.File("sub")) + "\\");  // POSIX form too

  EXPECT_TRUE(DirectoryExists(Win(mTemp.File("sub")) + "\\"));
  EXPECT_TRUE(DirectoryExists(MBString(mTemp.File("sub") + "/")));
  EXPECT_FALSE(DirectoryExists(Win(mTemp.File("file.txt"))));
  EXPECT_FALSE(DirectoryExists(MBString()));
  EXPECT_TRUE(FileExists(Win(mTemp.File("file.txt"))));
  EXPECT_FALSE(FileExists(Win(mTemp.File("sub"))));  // a folder is no file
  EXPECT_FALSE(FileExists(Win(mTemp.File("missing"))));
  EXPECT_FALSE(FileExists(MBString()));

  MBString wildcard = Win(mTemp.File("su?"));
  AppendSeparatorIfFolder(wildcard);
  EXPECT_EQ(wildcard, Win(mTemp.File("su?")));
}

TEST_F(FileUtilitiesTest, MakesFoldersWithParents) {
  const MBString deep = Win(mTemp.File("a/b/c"));
  EXPECT_FALSE(MakeDirectory(deep, false));
  EXPECT_TRUE(MakeDirectory(deep + "\\", true));
  EXPECT_TRUE(IsFolder(mTemp.File("a/b/c")));
  EXPECT_TRUE(MakeDirectory(deep, true));  // already there

  // Drive paths live under the machine root; drive C always exists.
  EXPECT_TRUE(DirectoryExists(MBString("C:")));
  EXPECT_TRUE(MakeDirectory(MBString("C:\\ProgramData\\Vek\\Logs"), true));
  EXPECT_TRUE(IsFolder(mRoot.Path() + "/drives/c/ProgramData/Vek/Logs"));
  EXPECT_FALSE(DirectoryExists(MBString("E:")));
  EXPECT_FALSE(MakeDirectory(MBString("E:\\x"), true));  // a drive that is not there

  Path file(MBString("C:\\ProgramData\\Vek\\Sub\\x.log"));
  EXPECT_TRUE(file.CreateFolder());
  EXPECT_TRUE(IsFolder(mRoot.Path() + "/drives/c/ProgramData/Vek/Sub"));
  FILE* out = file.Open("w");
  ASSERT_NE(out, nullptr);
  std::fputs("log", out);
  std::fclose(out);
  EXPECT_TRUE(file.Exists());
  EXPECT_TRUE(DeleteFile(file.GetText()));
  EXPECT_FALSE(file.Exists());
  EXPECT_FALSE(DeleteFile(file.GetText()));
}

TEST_F(FileUtilitiesTest, MakeDirectoryStopsWhenTheCurrentFolderIsGone) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  const std::string gone = mTemp.MakeFolder("gone");
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_FALSE(MakeDirectory(MBString("x\\y"), true));
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(FileUtilitiesTest, ListsFoldersWithWindowsWildcards) {
  for (const char* name : {"B.png", "a.png", "c.TXT", "noext", "d.jpg"}) mTemp.Write(name, "x");
  mTemp.MakeFolder("sub");
  mTemp.MakeFolder(".x");
  const MBString folder = Win(mTemp.Path());

  std::vector<Path> names;
  EXPECT_EQ(ListFolder(folder, MBString("*.*"), names, kListFiles | kListBareNames | kListSorted), 5);
  EXPECT_EQ(Texts(names), (std::vector<std::string>{"B.png", "a.png", "c.TXT", "d.jpg", "noext"}));  // ordinal

  std::vector<Path> folders;
  EXPECT_EQ(ListFolder(folder + "\\", MBString("*"), folders, kListFolders | kListSorted), 2);
  EXPECT_EQ(Texts(folders), (std::vector<std::string>{(folder + "\\.x\\").ToUTF8(), (folder + "\\sub\\").ToUTF8()}));

  std::vector<Path> txt;
  EXPECT_EQ(ListFolder(folder, MBString("*.txt"), txt, kListFiles), 1);  // case ignored
  EXPECT_EQ(Texts(txt), (std::vector<std::string>{(folder + "\\c.TXT").ToUTF8()}));

  std::vector<Path> appended = {Path(MBString("keep"), 3, false)};
  EXPECT_EQ(ListFolder(folder, MBString("?.png"), appended, kListFiles | kListSorted | kListBareNames), 2);
  EXPECT_EQ(Texts(appended), (std::vector<std::string>{"keep", "B.png", "a.png"}));

  std::vector<Path> none;
  EXPECT_EQ(ListFolder(Win(mTemp.File("missing")), MBString("*.*"), none, kListFiles | kListFolders), 0);
  EXPECT_EQ(ListFolder(folder, MBString("*.gif"), none, kListFiles), 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(FileUtilitiesTest, ListsByExtensionIgnoringCase) {
  for (const char* name : {"B.png", "a.png", "c.TXT", "noext", "d.jpg"}) mTemp.Write(name, "x");
  const MBString folder = Win(mTemp.Path());
  std::vector<Path> kept;
  EXPECT_EQ(ListFolderByExtension(folder, MBString("png:TXT"), kept, kListFiles | kListSorted), 3);
  EXPECT_EQ(Texts(kept), (std::vector<std::string>{(folder + "\\a.png").ToUTF8(), (folder + "\\B.png").ToUTF8(),
                                                   (folder + "\\c.TXT").ToUTF8()}));
  std::vector<Path> all;
  EXPECT_EQ(ListFolderByExtension(folder, MBString(), all, kListFiles), 5);
}

TEST_F(FileUtilitiesTest, ChangesTheCurrentFolderOfAbsolutePaths) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  mTemp.Write("dir/f.txt", "x");
  EXPECT_TRUE(Path(Win(mTemp.File("dir/f.txt"))).SetCurrentDirectory());
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), mTemp.File("dir"));

  Path relative(MBString("f.txt"));
  EXPECT_FALSE(relative.SetCurrentDirectory());
  EXPECT_TRUE(relative.MakeAbsoluteFromCurrent());
  EXPECT_EQ(relative.GetText(), Win(mTemp.File("dir/f.txt")));
  EXPECT_TRUE(relative.Exists());
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(FileUtilitiesTest, HidesFiles) {
  const std::string file = mTemp.Write("plain.txt", "x");
  if (::setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
  EXPECT_TRUE(SetFileHidden(Win(file)));
  char value[4] = {};
  EXPECT_EQ(::getxattr(file.c_str(), "user.hidden", value, sizeof value), 1);
  EXPECT_TRUE(SetFileHidden(Win(file)));  // already hidden
  EXPECT_TRUE(SetFileHidden(Win(mTemp.Write(".dot", "x"))));
  EXPECT_FALSE(SetFileHidden(Win(mTemp.File("missing"))));
}

TEST_F(FileUtilitiesTest, FindsSpecialFoldersInXdgPlaces) {
  const std::string home = mTemp.MakeFolder("home");
  mTemp.Write("home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  // The environment of this process points at the test's own home while the test runs.
  struct Restore {
    std::vector<std::pair<std::string, std::string>> saved;
    explicit Restore(std::initializer_list<const char*> inNames) {
      for (const char* name : inNames)
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        else saved.emplace_back(name, std::string(1, '\0'));
    }
    ~Restore() {
      for (const auto& [name, value] : saved)
        if (value == std::string(1, '\0')) ::unsetenv(name.c_str());
        else ::setenv(name.c_str(), value.c_str(), 1);
    }
  } restore{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  EXPECT_EQ(GetSpecialFolder(platform::fs::CSIDL_MYVIDEO).ToUTF8(), home + "/Filme\\");
  EXPECT_EQ(GetSpecialFolder(platform::fs::CSIDL_MYPICTURES).ToUTF8(), home + "/Pictures\\");
  EXPECT_EQ(GetSpecialFolder(platform::fs::CSIDL_APPDATA).ToUTF8(), home + "/.config\\");
  EXPECT_EQ(GetSpecialFolder(platform::fs::CSIDL_LOCAL_APPDATA | platform::fs::CSIDL_FLAG_CREATE).ToUTF8(),
            home + "/data\\");
  EXPECT_EQ(GetSpecialFolder(platform::fs::CSIDL_COMMON_APPDATA).ToUTF8(), "C:\\ProgramData\\");
  EXPECT_EQ(GetSpecialFolder(0x7F).ToUTF8(), "\\");  // no such folder

  // A capture folder below the video folder is made where the XDG folder is.
  const Path capture(GetSpecialFolder(platform::fs::CSIDL_MYVIDEO) + "Lumora Vistaro\\", 3, true);
  EXPECT_TRUE(capture.CreateFolder());
  EXPECT_TRUE(IsFolder(home + "/Filme/Lumora Vistaro"));
}

TEST_F(FileUtilitiesTest, KnowsTheExecutableAndItsModules) {
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  const std::string self(exe, static_cast<size_t>(length));
  EXPECT_EQ(Path::ExecutablePath().GetText(), Win(self));
  EXPECT_EQ(Path::ExecutablePath(true).GetText(), Win(self).ToLower());
  EXPECT_EQ(GetModuleFileName(MBString()), Win(self).ToLower());
  // The base library is linked into this program.
  EXPECT_EQ(GetThisModule(), platform::fs::ExecutableModule());
  EXPECT_EQ(Path::ModulePath(GetThisModule()).GetText(), Win(self));
  EXPECT_EQ(Path::ModulePath(nullptr).GetText(), Win(self));
  EXPECT_NE(GetModuleFileName(MBString("libc")).ToUTF8().find("libc"), std::string::npos);
  EXPECT_TRUE(GetModuleFileName(MBString("NoSuchModule")).IsEmpty());
}

TEST_F(FileUtilitiesTest, BuildsResourceFoldersOnce) {
  ::setenv("VEKBIN", "/opt/vek/bin", 1);
  const std::vector<MBString>& defaults = GetDefaultResourceFolders();
  ASSERT_EQ(defaults.size(), 2u);
  EXPECT_EQ(defaults[0], Path::ExecutablePath().GetParts(kPathFolder) + "/resource");
  EXPECT_EQ(defaults[1].ToUTF8(), "/opt/vek/bin/resource");
  ::setenv("VEKBIN", "/elsewhere", 1);
  EXPECT_EQ(GetResourceFolders(), defaults);  // built once
  EXPECT_EQ(Path(defaults[0], 3, false).GetText(),
            Path::ExecutablePath().GetParts(kPathFolder) + "resource");  // the mixed separators normalise
  ::unsetenv("VEKBIN");
}

}  // namespace
}  // namespace vek
