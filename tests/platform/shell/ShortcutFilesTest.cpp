// Shortcuts as desktop entries, translated names kept with files, the shell's copy and delete, and
// copies of resource libraries.
#include "platform/registry/WideText.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/FileOperations.h"
#include "platform/shell/ShellLink.h"

#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace platform::shell {
namespace {

namespace fs = std::filesystem;
using registry::ToUtf16;

std::string ReadAll(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ShortcutFilesTest : public ::testing::Test {
protected:
  ShortcutFilesTest() {
    fs::create_directories(mRoot.Path() + "/lib");
    std::ofstream(mRoot.Path() + "/lib/VekMUI.strings") << "[0x0409 en-US]\n101=Vistaro\n102=The camera\n"
                                                           "[0x0407 de-DE]\n101=Vistaro DE\n102=Die Kamera\n"
                                                           "[0x040C fr-FR]\n102=La camera\n";
    std::ofstream(mRoot.Path() + "/lib/libVekMUI.so") << "so";
  }
  std::u16string Library() const { return ToUtf16(mRoot.Path() + "/lib\\VekMUI.dll"); }
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(ShortcutFilesTest, ALinkIsSavedAsADesktopEntryAndTakesItsTranslatedNames) {
  ShellLink link;
  link.SetPath(u"C:\\Program Files\\Vek\\bin\\Vistaro $x");
  link.SetArguments(u"--start 100%");
  link.SetWorkingDirectory(u"C:\\Program Files\\Vek");
  link.SetIconLocation(u"C:\\Program Files\\Vek\\icon.png", 2);
  link.SetDescription(u"@" + Library() + u",-102");
  link.SetShowCmd(1);
  link.SetHotkey(0x0646);
  const std::string file = mRoot.Path() + "/Vistaro.lnk";
  EXPECT_EQ(link.Save(ToUtf16(file)), com::S_OK);
  const std::string drive = mRoot.Path() + "/drives/c";
  DesktopEntry entry;
  ASSERT_TRUE(entry.Read(file)) << ReadAll(file);
  EXPECT_EQ(entry.Get("Type"), "Application");
  EXPECT_EQ(entry.Get("Name"), "Vistaro");
  // The program quoted with "$" escaped, the backslash of that escape doubled by the file format.
  EXPECT_EQ(entry.Get("Exec"), "\"" + drive + "/Program Files/Vek/bin/Vistaro \\\\$x\" --start 100%%");
  EXPECT_EQ(entry.Get("Path"), drive + "/Program Files/Vek");
  EXPECT_EQ(entry.Get("Icon"), drive + "/Program Files/Vek/icon.png");
  EXPECT_EQ(entry.Get("X-Vek-IconIndex"), "2");
  EXPECT_EQ(entry.Get("Comment"), "The camera");
  EXPECT_EQ(entry.Get("Comment[de_DE]"), "Die Kamera");
  EXPECT_EQ(entry.Get("Comment[fr_FR]"), "La camera");
  EXPECT_EQ(entry.Get("X-Vek-HotKey"), "1606");
  EXPECT_EQ(entry.Get("X-Vek-NoPin"), "");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // The translated name: every language that holds it, English as the plain name.
  EXPECT_EQ(SHSetLocalizedName(ToUtf16(file).c_str(), Library().c_str(), 101), com::S_OK);
  ASSERT_TRUE(entry.Read(file));
  EXPECT_EQ(entry.Get("Name"), "Vistaro");
  EXPECT_EQ(entry.Get("Name[de_DE]"), "Vistaro DE");
  EXPECT_EQ(entry.Get("Name[fr_FR]"), "");
  EXPECT_EQ(LocalizedNameSource(ToUtf16(file)), u"@" + Library() + u",-101");
  EXPECT_EQ(SetNoPin(ToUtf16(file)), com::S_OK);
  ASSERT_TRUE(entry.Read(file));
  EXPECT_EQ(entry.Get("X-Vek-NoPin"), "true");

  // A link needs a target; names need a library that holds them and a file to name.
  EXPECT_EQ(ShellLink().Save(ToUtf16(file)), com::E_INVALIDARG);
  EXPECT_NE(SHSetLocalizedName(ToUtf16(file).c_str(), Library().c_str(), 999), com::S_OK);
  EXPECT_NE(SHSetLocalizedName(ToUtf16(file).c_str(), u".dll", 101), com::S_OK);
  EXPECT_EQ(SHSetLocalizedName(ToUtf16(mRoot.Path() + "/none").c_str(), Library().c_str(), 101),
            com::HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND));
  // A folder keeps its name too; it is no desktop entry, so nothing else changes.
  fs::create_directories(mRoot.Path() + "/Folder");
  EXPECT_EQ(SHSetLocalizedName(ToUtf16(mRoot.Path() + "/Folder").c_str(), Library().c_str(), 101), com::S_OK);
  EXPECT_EQ(LocalizedNameSource(ToUtf16(mRoot.Path() + "/Folder")), u"@" + Library() + u",-101");
}

TEST_F(ShortcutFilesTest, FileOperationsCopyIntoFoldersOrToNamesAndDelete) {
  const std::string source = mRoot.Path() + "/a.lnk";
  std::ofstream(source) << "link";
  const std::u16string from = ToUtf16(source) + u'\0';
  auto copy = [&](const std::string& inTo) {
    const std::u16string to = ToUtf16(inTo) + u'\0';
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_COPY;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation);
  };
  // To a new name in folders that do not exist yet, then into an existing folder.
  EXPECT_EQ(copy(mRoot.Path() + "/menu/Vek/b.lnk"), 0);
  EXPECT_EQ(ReadAll(mRoot.Path() + "/menu/Vek/b.lnk"), "link");
  EXPECT_EQ(copy(mRoot.Path() + "/menu/Vek"), 0);
  EXPECT_EQ(ReadAll(mRoot.Path() + "/menu/Vek/a.lnk"), "link");

  const std::u16string both = ToUtf16(mRoot.Path() + "/menu/Vek/a.lnk") + u'\0' + ToUtf16(mRoot.Path() + "/menu") +
                              u'\0' + u'\0';
  SHFILEOPSTRUCTW remove{};
  remove.wFunc = FO_DELETE;
  remove.pFrom = both.c_str();
  remove.fFlags = 0x414;
  EXPECT_EQ(SHFileOperationW(&remove), 0);
  EXPECT_FALSE(fs::exists(mRoot.Path() + "/menu"));
  EXPECT_EQ(SHFileOperationW(&remove), int(com::ERROR_FILE_NOT_FOUND));
  const std::u16string missing = ToUtf16(mRoot.Path() + "/missing") + u'\0';
  const std::u16string to = ToUtf16(mRoot.Path() + "/x") + u'\0';
  SHFILEOPSTRUCTW bad{};
  bad.wFunc = FO_COPY;
  bad.pFrom = missing.c_str();
  bad.pTo = to.c_str();
  EXPECT_EQ(SHFileOperationW(&bad), int(com::ERROR_FILE_NOT_FOUND));
}

TEST_F(ShortcutFilesTest, ResourceLibrariesAreCopiedWithTheirStrings) {
  std::ofstream(mRoot.Path() + "/lib/libVekMUI-de-DE.so") << "german";
  std::ofstream(mRoot.Path() + "/lib/VekMUI-de-DE.strings") << "[0x0407 de-DE]\n101=Nur Deutsch\n";
  const std::u16string german = ToUtf16(mRoot.Path() + "/lib\\VekMUI-de-DE.dll");
  EXPECT_FALSE(CopyResourceLibrary(german, Library(), true));
  EXPECT_EQ(ReadAll(mRoot.Path() + "/lib/libVekMUI.so"), "so");
  EXPECT_TRUE(CopyResourceLibrary(german, Library(), false));
  EXPECT_EQ(ReadAll(mRoot.Path() + "/lib/libVekMUI.so"), "german");
  EXPECT_EQ(ReadAll(mRoot.Path() + "/lib/VekMUI.strings"), "[0x0407 de-DE]\n101=Nur Deutsch\n");
  EXPECT_FALSE(CopyResourceLibrary(ToUtf16(mRoot.Path() + "/lib\\VekMUI-.dll"), Library(), false));
  EXPECT_FALSE(CopyResourceLibrary(ToUtf16(mRoot.Path() + "/lib/libVekMUI.so"), Library(), false));
}

}  // namespace
}  // namespace platform::shell
